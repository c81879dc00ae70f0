#pragma once
// One job of the supervisor, as its property list describes it.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace agentd {

struct JobDefinition {
  std::string label;
  std::vector<std::string> program_arguments;
  std::string working_directory;
  std::map<std::string, std::string> environment;
  std::string stdout_path = "/dev/null";
  std::string stderr_path = "/dev/null";
  bool run_at_load = false;
  bool keep_alive = false;
};

void to_json(nlohmann::json& out, const JobDefinition& job);
void from_json(const nlohmann::json& in, JobDefinition& job);

}  // namespace agentd
