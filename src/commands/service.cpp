#include "commands/service.hpp"

#include "base/log.hpp"
#include "service_manager/profile_health.hpp"

namespace qb::commands {
namespace {

// Writes the failure line and answers the sentence unchanged.
Error log_service_operation_error(std::string_view operation, std::string sentence) {
  log::error("service_manager", "Local service {} failed: {}", operation, sentence);
  return fail(std::move(sentence));
}

Result<nlohmann::json> answer(std::string_view operation, Result<ServiceStatus> outcome) {
  if (!outcome) return log_service_operation_error(operation, outcome.error());
  return nlohmann::json(*outcome);
}

}  // namespace

// Main thread.
Result<nlohmann::json> service_status(ServiceManagerRef service) { return answer("status", service->status()); }

// Main thread; blocks until the service answers or the start has failed.
Result<nlohmann::json> service_start(ServiceManagerRef service) { return answer("start", service->start()); }

// Main thread.
Result<nlohmann::json> service_stop(ServiceManagerRef service) { return answer("stop", service->stop()); }

// Main thread.
Result<nlohmann::json> service_restart(ServiceManagerRef service) { return answer("restart", service->restart()); }

// Blocking pool: reads the release feed; takes no lock.
Result<nlohmann::json> service_check_for_updates(ServiceManagerRef service) {
  const LocalServiceManager manager = *service;
  auto check = manager.check_for_updates();
  if (!check) return log_service_operation_error("update check", check.error());
  return nlohmann::json(*check);
}

// Blocking pool: holds the operation lock for the whole installation; each step goes to every
// window as it happens.
Result<nlohmann::json> service_install_or_update(AppHandle& app, ServiceManagerRef service) {
  const LocalServiceManager manager = *service;
  auto report = [&app](const ServiceInstallProgress& step) { app.emit(kInstallProgressEvent, nlohmann::json(step)); };
  auto installed = manager.install_or_update_with_progress(report);
  if (!installed) {
    report({"Installation failed: " + installed.error(), std::nullopt});
    return log_service_operation_error("install or update", installed.error());
  }
  return nlohmann::json(*installed);
}

// Blocking pool: the activation may wait on the operation lock and the supervisor.
Result<nlohmann::json> service_select_profile(ServiceManagerRef service, const std::string& profile_kind,
                                              const std::string& endpoint) {
  const LocalServiceManager manager = *service;
  auto activated = manager.activate_profile(profile_kind);
  if (!activated) return log_service_operation_error("profile selection", activated.error());
  ServiceStatus status = std::move(activated).value();
  const auto health_url = profile_health_url(endpoint);
  status.api_responding = health_url && profile_endpoint_is_healthy(*health_url);
  return nlohmann::json(status);
}

}  // namespace qb::commands
