/*
 * Carries a job between client and daemon as a JSON object, and back. nlohmann::json finds both
 * functions by argument-dependent lookup, so they belong in the namespace of JobDefinition, and a
 * key renamed in one must be renamed in the other.
 */
#include "job_definition.hpp"

namespace agentd {

void to_json(nlohmann::json& out, const JobDefinition& job) {
  out = {
      {"label", job.label},
      {"programArguments", job.program_arguments},
      {"workingDirectory", job.working_directory},
      {"environment", job.environment},
      {"stdoutPath", job.stdout_path},
      {"stderrPath", job.stderr_path},
      {"runAtLoad", job.run_at_load},
      {"keepAlive", job.keep_alive},
  };
}

void from_json(const nlohmann::json& in, JobDefinition& job) {
  // at() throws on a missing key, so the struct's defaults do not stand in for it.
  in.at("label").get_to(job.label);
  in.at("programArguments").get_to(job.program_arguments);
  in.at("workingDirectory").get_to(job.working_directory);
  in.at("environment").get_to(job.environment);
  in.at("stdoutPath").get_to(job.stdout_path);
  in.at("stderrPath").get_to(job.stderr_path);
  in.at("runAtLoad").get_to(job.run_at_load);
  in.at("keepAlive").get_to(job.keep_alive);
}

}  // namespace agentd
