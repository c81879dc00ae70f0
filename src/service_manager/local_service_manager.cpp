/*
 * Works out where the service's files live and reports whether it is wanted, installed, running
 * and answering. create resolves the directories one by one, returns the first error, and runs the
 * migration last because that works on a constructed manager's paths. The enabled flag is one
 * small text file; status joins it with the runtime store, the supervisor and a health probe.
 * These are read one after another without the lock, so a status can mix moments before and after
 * a concurrent start or stop.
 */
#include "service_manager/local_service_manager.hpp"

#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/system/data_dir.hpp"
#include "service_manager/health_probe.hpp"
#include "service_manager/service_files.hpp"

namespace qb {

Result<LocalServiceManager> LocalServiceManager::create(const AppHandle& app, bool look_for_resource_runtime) {
  auto app_data_dir = app.app_data_dir();
  if (!app_data_dir) return std::move(app_data_dir).take_error();
  const DesktopEnvironment environment = read_desktop_environment();
  auto home_dir = resolve_home_dir(environment);
  if (!home_dir) return std::move(home_dir).take_error();
  auto config_dir = resolve_config_dir(environment);
  if (!config_dir) return std::move(config_dir).take_error();
  auto supervisor = Supervisor::installed();
  if (!supervisor) return std::move(supervisor).take_error();

  ServiceDirectories directories{
      .app_data_dir = std::move(app_data_dir).value(),
      .home_dir = std::move(home_dir).value(),
      .config_dir = std::move(config_dir).value(),
      .resource_dir = std::nullopt,
  };
  // Left empty unless asked for; the constructor then leaves resource_runtime_dir_ empty as well.
  if (look_for_resource_runtime) {
    auto resource_dir = resolve_executable_dir();
    if (!resource_dir) return std::move(resource_dir).take_error();
    directories.resource_dir = std::move(resource_dir).value();
  }
  LocalServiceManager manager(directories, ServiceConnection{kDefaultServicePort, std::move(supervisor).value()});
  manager.migrate_resource_runtime();
  return manager;
}

// Only joins paths and touches no disk. The lock sits behind a shared pointer, so copies of a
// manager contend for the same one.
LocalServiceManager::LocalServiceManager(const ServiceDirectories& directories, ServiceConnection connection)
    : app_data_dir_(directories.app_data_dir),
      workspace_dir_(directories.home_dir / "workspace"),
      launch_agent_path_(directories.config_dir / "quorbital" / "LaunchAgents" /
                         (std::string(kLaunchAgentLabel) + ".plist")),
      enabled_path_(directories.app_data_dir / "service-enabled"),
      service_runtime_dir_(directories.app_data_dir / "service-runtime"),
      operation_lock_(std::make_shared<Guarded<std::monostate>>("Local service operation lock is unavailable")),
      connection_(std::move(connection)) {
  if (directories.resource_dir) resource_runtime_dir_ = *directories.resource_dir / "service";
}

Result<void> LocalServiceManager::write_enabled(bool enabled) const {
  std::error_code error;
  std::filesystem::create_directories(app_data_dir_, error);
  if (error) return system_error(error);
  return write_file_in_place(enabled_path_, enabled ? "enabled" : "disabled");
}

// Only a missing file counts as enabled; a read error is passed on rather than taken for either
// answer. The comparison is exact after trimming, so an empty file or "Enabled" reads as false.
Result<bool> LocalServiceManager::read_enabled() const {
  auto text = read_file_if_present(enabled_path_);
  if (!text) return std::move(text).take_error();
  if (!text.value()) return true;
  return trim_white_space(*text.value()) == "enabled";
}

bool LocalServiceManager::service_is_healthy() const { return probe_local_health(connection_.port); }

// The limit is tested before each probe, so a limit of zero fails without probing, and a probe
// begun just before the limit may still succeed after it. The steady clock keeps changes of the
// system time from stretching or cutting the wait.
Result<void> LocalServiceManager::wait_until_healthy(std::chrono::seconds limit) const {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - started >= limit) {
      return fail(fmt::format("Local service did not become ready within {} seconds; see daily service logs in {}/logs",
                              limit.count(), app_data_dir_.string()));
    }
    if (service_is_healthy()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<ServiceStatus> LocalServiceManager::status() const {
  ServiceStatus status;
  auto enabled = read_enabled();
  if (!enabled) return std::move(enabled).take_error();
  status.enabled = *enabled;
  status.available = supported_;
  const auto runtime = installed_runtime();
  status.installed = runtime.has_value();
  if (runtime) status.service_version = runtime->version;
  // A supervisor error fails the whole status, while a failed probe only makes api_responding
  // false.
  if (runtime && supported_) {
    auto running = launch_agent_is_running();
    if (!running) return std::move(running).take_error();
    status.running = *running;
    status.api_responding = service_is_healthy();
  }
  return status;
}

}  // namespace qb
