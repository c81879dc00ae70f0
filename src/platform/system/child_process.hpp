#pragma once
// Runs a helper program to completion within a time limit and hands back its exit status and
// everything it wrote. Standard output and standard error are drained by two reader threads so a
// chatty child never blocks on a full pipe; the child is polled every 10 milliseconds and killed
// when the limit is reached. Blocks the calling thread for the whole run.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qb {

struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // "NAME=value" entries that replace or add to the caller's environment for this child only.
  std::vector<std::string> environment_overrides = {};

  // The program and each argument separated by single spaces, for error sentences.
  std::string description() const;
};

// The process output record.
struct ProcessOutput {
  int wait_status = 0;  // as waitpid reports it
  std::string stdout_bytes;
  std::string stderr_bytes;

  // Exit code 0.
  bool succeeded() const;
  // The exit code, none when the child ended by a signal.
  std::optional<int> exit_code() const;
};

// Runs `command` with its standard output and standard error captured; standard input, the
// environment (apart from the command's overrides) and the working directory are the caller's. `progress` is called once per poll.
// Fails with the system's start error, "{command} exceeded {limit} seconds" after a kill at the
// limit (also when something the child started keeps its pipes open past the limit), or a reader's
// failure. A non-zero exit is not an error.
Result<ProcessOutput> command_output_with_progress(const ChildCommand& command, std::chrono::seconds limit,
                                                   const std::function<void()>& progress);

// What a progress step asks of the run after its poll.
enum class PollDecision { keep_running, stop };

// As above, but a progress step may end the run: the child is killed and reaped, and the run
// fails with "{command} was stopped"; the caller that asked for it knows why and says so.
Result<ProcessOutput> command_output_until_stopped(const ChildCommand& command, std::chrono::seconds limit,
                                                   const std::function<PollDecision()>& progress);

Result<ProcessOutput> command_output_with_timeout(const ChildCommand& command, std::chrono::seconds limit);

}  // namespace qb
