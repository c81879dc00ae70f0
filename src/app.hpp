#pragma once
// Start-up and shut-down of the native process.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/app_context.hpp"

namespace qb {

struct LaunchOptions {
  bool test_mode = false;
  bool automation = false;
  std::optional<std::string> load_url;
};

// Reads the command line: `--test-mode`, `--automation` (needs test mode), `--load-url URL`
// (needs test mode; also taken as the last bare argument). Unknown arguments are an error.
Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& args);

// Builds the application context on its own thread with an 8 MiB stack and waits for it. When
// the thread cannot start, or the builder fails, this writes the fixed line to standard error
// and ends the process (status 101 for a failed builder).
AppContext build_context_on_large_stack(const std::function<AppContext()>& builder);

// The whole life of the process; returns its exit status.
int run(const LaunchOptions& options);

}  // namespace qb
