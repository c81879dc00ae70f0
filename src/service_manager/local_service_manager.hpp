#pragma once
// The local service: where it lives on disk, which runtime version is current, whether the user
// wants it enabled, whether it is installed, running and answering, and the lock that keeps two
// lifecycle operations (installation, start, stop, restart, profile activation) from overlapping.
// The service runs under the per-user supervisor, not as a child of the program, so it keeps
// running after the program quits. Nothing is cached: every answer is taken fresh from the disk,
// the supervisor or the socket.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/system/child_process.hpp"
#include "platform/system/supervisor.hpp"
#include "service_manager/runtime_manifest.hpp"
#include "service_manager/service_status.hpp"
#include "service_manager/service_updates.hpp"

namespace qb {

inline constexpr std::string_view kLaunchAgentLabel = "com.quorbital.service";
inline constexpr std::string_view kLegacyRuntimeVersion = "legacy-embedded";
inline constexpr std::uint16_t kDefaultServicePort = 5173;

// The directories the manager's paths are built from.
struct ServiceDirectories {
  std::filesystem::path app_data_dir;
  std::filesystem::path home_dir;
  std::filesystem::path config_dir;                   // the user's configuration home
  std::optional<std::filesystem::path> resource_dir;  // the program's bundled files, when asked for
};

// How the manager reaches the service: its loopback port (probe and the service's PORT) and the
// supervisor that runs it.
struct ServiceConnection {
  std::uint16_t port = kDefaultServicePort;
  Supervisor supervisor;
};

// An installed runtime: its version name and its directory, whose "quorbital" is the service.
struct InstalledRuntime {
  std::string version;
  std::filesystem::path directory;
};

class LocalServiceManager {
 public:
  using OperationLock = Guarded<std::monostate>::Lock;

  // Resolves the directories of the running application: the data directory through `app`
  // (its error is answered as it is), the home and configuration directories from the
  // environment and, with `look_for_resource_runtime`, the program's own directory; then moves a
  // runtime bundled with the program into the versioned store once (a failure is only logged).
  static Result<LocalServiceManager> create(const AppHandle& app, bool look_for_resource_runtime);

  explicit LocalServiceManager(const ServiceDirectories& directories, ServiceConnection connection = {});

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
  std::uint16_t port() const { return connection_.port; }

  // Holds the operation lock shared by every copy of this manager until the result is dropped;
  // "Local service operation lock is unavailable" after a holder failed while holding it.
  OperationLock lock_operation() const { return operation_lock_->lock(); }

  // ---- enabled flag ----
  // Writes "enabled" or "disabled" in place, creating the data directory when missing.
  Result<void> write_enabled(bool enabled) const;
  // A missing file is enabled; otherwise the trimmed text must be "enabled".
  Result<bool> read_enabled() const;

  // ---- runtime store ----
  // The version the pointer names, when it names a release version or "legacy-embedded".
  std::optional<std::string> current_runtime_version() const;
  // Replaces the pointer in one step; "Invalid local service runtime version" for other names.
  Result<void> write_current_runtime_version(std::string_view version) const;
  // Puts the pointer back after a failed activation (deletes it for none); failures are ignored.
  void restore_runtime_version(const std::optional<std::string>& previous) const;
  std::optional<InstalledRuntime> installed_runtime() const;
  // "service-runtime/current".
  std::filesystem::path runtime_pointer_path() const { return service_runtime_dir_ / "current"; }
  std::filesystem::path runtime_versions_dir() const { return service_runtime_dir_ / "versions"; }
  // Moves a runtime bundled with the program into the store as "legacy-embedded" and points at
  // it, when no version is current yet; a failure is logged at Warn and changes nothing else.
  void migrate_resource_runtime() const;

  // ---- health ----
  // One raw request to the loopback health endpoint; never fails.
  bool service_is_healthy() const;
  // Probes every 100 milliseconds until healthy, or the readiness sentence after `limit`.
  Result<void> wait_until_healthy(std::chrono::seconds limit) const;

  // ---- supervisor queries ----
  // "gui/" and the user id that /usr/bin/id prints, worked out afresh each time.
  Result<std::string> domain() const;
  Result<std::string> service_target() const;
  // Succeeds on exit status 0, else "launchctl {arguments} failed: {standard error}".
  Result<void> run_launchctl(const std::vector<std::string>& arguments) const;
  Result<bool> is_loaded(const std::string& target) const;
  Result<bool> launch_agent_is_running() const;

  // ---- status ----
  // Takes no lock; neither the supervisor nor the probe is asked when nothing is installed.
  Result<ServiceStatus> status() const;

  // ---- launch agent ----
  // Writes the property list for the current runtime; whether the file changed.
  Result<bool> write_launch_agent() const;
  // Waits until the agent is no longer loaded, at most 5 seconds.
  Result<void> wait_until_loaded() const;
  Result<void> wait_until_running(std::chrono::seconds limit) const;
  // Loads the agent; a failed load whose agent is loaded, running and healthy within 5 + 5
  // seconds still counts as loaded.
  Result<void> bootstrap_launch_agent(const std::string& domain, const std::string& property_list) const;
  // The lifecycle steps without lock or enabled flag, for holders of the lock.
  Result<void> start_inner() const;
  Result<void> stop_inner() const;
  Result<void> restart_inner() const;
  // Boots the agent out when it is loaded, bootstraps it again and waits until it answers.
  Result<void> relaunch(const std::string& domain, const std::string& target, bool loaded) const;

  // The user-facing operations: each holds the lock until its status answer is ready.
  Result<ServiceStatus> start() const;
  Result<ServiceStatus> stop() const;
  Result<ServiceStatus> restart() const;
  // "local" starts the installed service (or only reports status), "remote" stops it.
  Result<ServiceStatus> activate_profile(std::string_view kind) const;

  // ---- release feed and installation ----
  // Fetches and reads the feed's manifest through a temporary file in service-runtime, deleted
  // on every path; the content is not checked.
  Result<ServiceRuntimeManifest> download_runtime_manifest() const;
  // Reads the feed and compares it with the current version; takes no lock, changes nothing.
  Result<ServiceUpdateCheck> check_for_updates() const;
  // Installs the feed's version under the operation lock, activates and starts it, and goes back
  // to the previous version when it does not start; each step goes to `progress`.
  Result<ServiceStatus> install_or_update_with_progress(const InstallProgressSink& progress) const;
  // Downloads the archive into `staging`, checks its length and digest and unpacks it into
  // service-runtime/versions.
  Result<void> install_downloaded_runtime(const std::filesystem::path& app_data_dir,
                                          const ServiceRuntimeManifest& manifest,
                                          const ServiceRuntimeArtifact& artifact, const std::filesystem::path& staging,
                                          const InstallProgressSink& progress) const;

 private:
  Result<ServiceStatus> start_with(Result<void> (LocalServiceManager::*inner)() const) const;
  Result<void> import_resource_runtime() const;

  std::filesystem::path app_data_dir_;
  std::filesystem::path workspace_dir_;
  std::filesystem::path launch_agent_path_;
  std::filesystem::path enabled_path_;
  std::filesystem::path service_runtime_dir_;
  std::optional<std::filesystem::path> resource_runtime_dir_;
  std::shared_ptr<Guarded<std::monostate>> operation_lock_;
  bool supported_ = true;
  ServiceConnection connection_;
};

// The process identifier, "-" and the nanoseconds since the Unix epoch (0 before it): a name
// part for temporary files.
std::string unique_suffix();

}  // namespace qb
