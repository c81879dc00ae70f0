// quorbital-agentd: the per-user supervisor of the local Quorbital service.
//   quorbital-agentd print gui/<uid>/<label>
//   quorbital-agentd bootstrap gui/<uid> <property list>
//   quorbital-agentd bootout gui/<uid>/<label>
//   quorbital-agentd login          boots every agent in $XDG_CONFIG_HOME/quorbital/LaunchAgents

#include <string>
#include <vector>

#include "supervisor_client.hpp"

int main(int argc, char** argv) {
  return agentd::run_client(std::vector<std::string>(argv + 1, argv + argc));
}
