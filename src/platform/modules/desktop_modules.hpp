#pragma once
// Factories of the dialog, file-access, process and updater modules as the application registers
// them. They keep references to `shell`, used only when a page calls them.

#include <memory>

#include "platform/modules/fs/allowed_paths.hpp"
#include "platform/modules/process/launch_command.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

// The dialog and the file-access module share one allowed set.
std::unique_ptr<ShellModule> make_dialog_module(Shell& shell, std::shared_ptr<AllowedPaths> allowed, bool test_mode);
std::unique_ptr<ShellModule> make_fs_module(std::shared_ptr<AllowedPaths> allowed);
// `launch` is the program's launch command, read at start-up (current_launch_command()).
std::unique_ptr<ShellModule> make_process_module(Shell& shell, LaunchCommand launch);
std::unique_ptr<ShellModule> make_updater_module(Shell& shell, const AppConfig& config, bool test_mode,
                                                 const LaunchCommand& launch);

}  // namespace qb
