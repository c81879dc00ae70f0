#include "service_manager/local_service_manager.hpp"

#include <string>

#include "platform/data_dir.hpp"

namespace qb {

Result<LocalServiceManager> LocalServiceManager::create(const AppHandle& app, bool look_for_resource_runtime) {
  auto app_data_dir = app.app_data_dir();
  if (!app_data_dir) return std::move(app_data_dir).take_error();
  const DesktopEnvironment environment = read_desktop_environment();
  auto home_dir = resolve_home_dir(environment);
  if (!home_dir) return std::move(home_dir).take_error();
  auto config_dir = resolve_config_dir(environment);
  if (!config_dir) return std::move(config_dir).take_error();

  ServiceDirectories directories{
      .app_data_dir = std::move(app_data_dir).value(),
      .home_dir = std::move(home_dir).value(),
      .config_dir = std::move(config_dir).value(),
      .resource_dir = std::nullopt,
  };
  if (look_for_resource_runtime) {
    auto resource_dir = resolve_executable_dir();
    if (!resource_dir) return std::move(resource_dir).take_error();
    directories.resource_dir = std::move(resource_dir).value();
  }
  return LocalServiceManager(directories);
}

LocalServiceManager::LocalServiceManager(const ServiceDirectories& directories)
    : app_data_dir_(directories.app_data_dir),
      workspace_dir_(directories.home_dir / "workspace"),
      launch_agent_path_(directories.config_dir / "quorbital" / "LaunchAgents" /
                         (std::string(kLaunchAgentLabel) + ".plist")),
      enabled_path_(directories.app_data_dir / "service-enabled"),
      service_runtime_dir_(directories.app_data_dir / "service-runtime"),
      operation_lock_(std::make_shared<Guarded<std::monostate>>("Local service operation lock is unavailable")) {
  if (directories.resource_dir) resource_runtime_dir_ = *directories.resource_dir / "service";
}

}  // namespace qb
