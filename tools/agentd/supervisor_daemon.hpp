#pragma once
// The per-user daemon: keeps the loaded jobs, starts them, restarts the kept-alive ones, answers
// print, bootstrap and bootout, and exits by itself once its last job is booted out.

#include "supervisor_socket.hpp"

namespace agentd {

// Runs until the last job is gone (or nobody asked for anything at start); the exit code.
int run_daemon(const SupervisorPaths& paths);

}  // namespace agentd
