/*
 * Starts Xvfb, lets it choose a free display number and reads that number from a pipe. Failure
 * throws nothing: the name stays empty and running() returns false.
 */
#include "support/xvfb_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace qb::testing {

XvfbDisplay::XvfbDisplay(XvfbLifetime lifetime) : lifetime_(lifetime) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  const std::string fd_text = std::to_string(pipe_fds[1]);
  std::vector<std::string> args{"Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  if (lifetime_ == XvfbLifetime::until_last_client) args.push_back("-terminate");
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change from here on.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this end closed here, an Xvfb that exits early ends the read loop instead of blocking it.
  close(pipe_fds[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(pipe_fds[0]);
    return;
  }
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  // A server started with -terminate is left to end by itself, since clients may still be
  // connected.
  if (pid_ <= 0 || lifetime_ == XvfbLifetime::until_last_client) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace qb::testing
