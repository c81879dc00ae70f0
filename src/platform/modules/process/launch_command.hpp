#pragma once
// How the running program was started: its path inside the install folder and its arguments.
// Read at start-up, before an update can replace the install folder.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qb {

struct LaunchCommand {
  std::filesystem::path program;   // absolute, inside the install folder
  std::vector<std::string> arguments;  // without the program name
};

Result<LaunchCommand> current_launch_command();

// Replaces the process with `command` once the process exits normally (after the exit handler
// and the return from main). The last request wins.
void relaunch_at_exit(LaunchCommand command);

}  // namespace qb
