// What the supervisor is asked: the user's domain, whether the agent is loaded, whether it runs.

#include <sstream>

#include <fmt/format.h>

#include "platform/system/child_process.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

constexpr std::chrono::seconds kUserIdLimit{5};

}  // namespace

// Runs id -u and trims its output, so "501\n" becomes "gui/501". A child that could not be run
// passes its own error on; one that ran and failed gets the fixed message.
Result<std::string> LocalServiceManager::domain() const {
  auto output = command_output_with_timeout(ChildCommand{"/usr/bin/id", {"-u"}}, kUserIdLimit);
  if (!output) return std::move(output).take_error();
  if (!output->succeeded()) return fail("Unable to determine current user ID for launchd");
  return "gui/" + std::string(trim_white_space(lossy_utf8(output->stdout_bytes)));
}

// Appends the agent's label to domain(), so each call runs the id command again and can fail the
// same way.
Result<std::string> LocalServiceManager::service_target() const {
  auto domain_text = domain();
  if (!domain_text) return std::move(domain_text).take_error();
  return *domain_text + "/" + std::string(kLaunchAgentLabel);
}

// An exit status other than success becomes an error that quotes the arguments, joined by single
// spaces, and the trimmed error output.
Result<void> LocalServiceManager::run_launchctl(const std::vector<std::string>& arguments) const {
  auto output = connection_.supervisor.run(arguments);
  if (!output) return std::move(output).take_error();
  if (output->succeeded()) return {};
  std::string joined;
  for (const auto& argument : arguments) joined += (joined.empty() ? "" : " ") + argument;
  return fail(fmt::format("launchctl {} failed: {}", joined, trim_white_space(lossy_utf8(output->stderr_bytes))));
}

// A print that exits with failure counts as "not loaded", not as an error; an error means that the
// supervisor could not be asked at all.
Result<bool> LocalServiceManager::is_loaded(const std::string& target) const {
  auto output = connection_.supervisor.run({"print", target});
  if (!output) return std::move(output).take_error();
  return output->succeeded();
}

// An agent that print does not find is simply not running, so that case answers false like a
// loaded but idle one.
Result<bool> LocalServiceManager::launch_agent_is_running() const {
  auto target = service_target();
  if (!target) return std::move(target).take_error();
  auto output = connection_.supervisor.run({"print", *target});
  if (!output) return std::move(output).take_error();
  if (!output->succeeded()) return false;
  std::istringstream lines(output->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    // The whole trimmed line has to match: indentation is ignored, while "state = not running"
    // does not count.
    if (trim_white_space(line) == "state = running") return true;
  }
  return false;
}

}  // namespace qb
