#pragma once
// Reads a launch agent's property list (XML, entities decoded) into a job definition.

#include <optional>
#include <string>

#include "job_definition.hpp"

namespace agentd {

struct ReadJob {
  std::optional<JobDefinition> job;
  std::string error;  // why there is no job
};

ReadJob read_property_list(const std::string& path);

}  // namespace agentd
