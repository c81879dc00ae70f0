/*
 * Reads how the running process was started from /proc and can start it again as the process
 * exits. relaunch_at_exit stores a command in relaunch_command under relaunch_mutex and registers
 * relaunch with atexit; relaunch later copies the command and execs it in place of the ending
 * process.
 */
#include "platform/modules/process/launch_command.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace qb {
namespace {

std::mutex relaunch_mutex;
std::optional<LaunchCommand> relaunch_command;

void relaunch() {
  std::optional<LaunchCommand> command;
  {
    std::lock_guard lock(relaunch_mutex);
    command = relaunch_command;
  }
  if (!command) return;
  std::vector<std::string> words{command->program.string()};
  words.insert(words.end(), command->arguments.begin(), command->arguments.end());
  std::vector<char*> argv;
  // The pointers borrow from `words`, which must not change or go away before execv.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A successful execv discards unflushed stdio buffers.
  std::fflush(nullptr);
  // The new program starts with the standard streams only.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(argv[0], argv.data());
  std::fprintf(stderr, "The program could not be started again from %s: %s\n", argv[0], std::strerror(errno));
}

}  // namespace

Result<LaunchCommand> current_launch_command() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("The program's own path could not be read.");
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // A file that did not open has failbit set without eofbit.
  if (!cmdline.eof() && cmdline.fail()) return fail("The program's arguments could not be read.");
  LaunchCommand command{.program = std::move(program), .arguments = {}};
  // With "app\0-a\0", start is 3 and end is 6, giving "-a"; start then becomes 6 and the loop
  // ends. Empty arguments are kept.
  std::size_t start = text.find('\0');  // after the program name
  while (start != std::string::npos && start + 1 < text.size()) {
    std::size_t end = text.find('\0', start + 1);
    command.arguments.push_back(text.substr(start + 1, end == std::string::npos ? end : end - start - 1));
    start = end;
  }
  return command;
}

void relaunch_at_exit(LaunchCommand command) {
  // The static registers the handler once, however many requests follow.
  static const bool registered = std::atexit(relaunch) == 0;
  std::lock_guard lock(relaunch_mutex);
  if (registered) relaunch_command = std::move(command);
}

}  // namespace qb
