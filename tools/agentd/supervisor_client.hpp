#pragma once
// The command-line side: checks the domain, reads property lists, starts the daemon on demand,
// relays one request and prints the daemon's answer.

#include <string>
#include <vector>

namespace agentd {

// The process exit code for `arguments` (without the program name).
int run_client(const std::vector<std::string>& arguments);

}  // namespace agentd
