#pragma once
// Where the local service lives on disk and the lock that keeps two lifecycle operations
// (installation, start, stop, restart, profile activation) from overlapping. Creating a manager
// only works out paths; nothing is read or written.

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "platform/app_handle.hpp"
#include "platform/guarded.hpp"
#include "platform/result.hpp"

namespace qb {

inline constexpr std::string_view kLaunchAgentLabel = "com.quorbital.service";

// The directories the manager's paths are built from.
struct ServiceDirectories {
  std::filesystem::path app_data_dir;
  std::filesystem::path home_dir;
  std::filesystem::path config_dir;                   // the user's configuration home
  std::optional<std::filesystem::path> resource_dir;  // the program's bundled files, when asked for
};

class LocalServiceManager {
 public:
  using OperationLock = Guarded<std::monostate>::Lock;

  // Resolves the directories of the running application: the data directory through `app`
  // (its error is answered as it is), the home and configuration directories from the
  // environment and, with `look_for_resource_runtime`, the program's own directory.
  static Result<LocalServiceManager> create(const AppHandle& app, bool look_for_resource_runtime);

  explicit LocalServiceManager(const ServiceDirectories& directories);

  const std::filesystem::path& app_data_dir() const { return app_data_dir_; }
  // "workspace" in the home directory.
  const std::filesystem::path& workspace_dir() const { return workspace_dir_; }
  // LaunchAgents/com.quorbital.service.plist in the configuration home's "quorbital".
  const std::filesystem::path& launch_agent_path() const { return launch_agent_path_; }
  // "service-enabled" in the data directory.
  const std::filesystem::path& enabled_path() const { return enabled_path_; }
  // "service-runtime" in the data directory: installed versions and the current-version pointer.
  const std::filesystem::path& service_runtime_dir() const { return service_runtime_dir_; }
  // "service" in the program's resource directory, where a bundled runtime would lie.
  const std::optional<std::filesystem::path>& resource_runtime_dir() const { return resource_runtime_dir_; }
  // Whether a downloadable local service exists for this system.
  bool supported() const { return supported_; }

  // Holds the operation lock shared by every copy of this manager until the result is dropped;
  // "Local service operation lock is unavailable" after a holder failed while holding it.
  OperationLock lock_operation() const { return operation_lock_->lock(); }

 private:
  std::filesystem::path app_data_dir_;
  std::filesystem::path workspace_dir_;
  std::filesystem::path launch_agent_path_;
  std::filesystem::path enabled_path_;
  std::filesystem::path service_runtime_dir_;
  std::optional<std::filesystem::path> resource_runtime_dir_;
  std::shared_ptr<Guarded<std::monostate>> operation_lock_;
  bool supported_ = true;
};

}  // namespace qb
