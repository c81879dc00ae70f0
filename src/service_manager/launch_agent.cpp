// The local service as a per-user agent of the supervisor: its property list, loading and
// unloading, the waits, and the lifecycle operations.

#include <thread>

#include <fmt/format.h>

#include "service_manager/local_service_manager.hpp"
#include "service_manager/property_list.hpp"
#include "service_manager/runtime_copy.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Pause between two state queries in the waits below.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr std::chrono::seconds kUnloadLimit{5};
constexpr std::chrono::seconds kLaunchLimit{30};
// Limit for each of the two waits that follow a failed bootstrap, shorter than a normal launch.
constexpr std::chrono::seconds kReconcileLimit{5};

constexpr std::string_view kUnsupported =
    "The downloadable local service is not supported on this operating system or architecture.";
constexpr std::string_view kNotInstalled =
    "The local service runtime is not installed. Install it before starting the service.";

Result<void> make_directories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return system_error(error);
  return {};
}

// Moves a runtime's bundled model files into the shared model directory, once.
Result<void> migrate_model_files(const fs::path& runtime_dir, const fs::path& shared_models) {
  const fs::path models = runtime_dir / "models";
  std::error_code error;
  // The manifest marks a runtime that still carries its models. Without it there is nothing to
  // move, which is the normal case after the first migration.
  if (!fs::is_regular_file(models / "bundle-manifest.json", error)) return {};
  // Copying comes before deleting, so a failed copy leaves the bundled files where they are for
  // another attempt.
  QB_TRY(copy_missing_model_files(models, shared_models));
  fs::remove_all(models, error);
  if (error) return system_error(error);
  return {};
}

}  // namespace

// Brings the property list on disk in line with the current runtime and settings. The result is
// true when the file was written and false when it already held the same text; start_inner uses
// this to decide whether a running service must be relaunched.
Result<bool> LocalServiceManager::write_launch_agent() const {
  const auto runtime = installed_runtime();
  if (!runtime) return fail("Installed service runtime is unavailable");
  QB_TRY(migrate_model_files(runtime->directory, app_data_dir_ / "models"));

  const fs::path executable = runtime->directory / "quorbital";
  // The signature becomes part of the text, so a new signature changes the file even when the path
  // and port stay the same.
  auto signature = build_signature(executable);
  if (!signature) return std::move(signature).take_error();
  QB_TRY(make_directories(workspace_dir_));
  QB_TRY(make_directories(app_data_dir_ / "logs"));

  const std::string text = compose_property_list(LaunchAgentValues{
      .executable = executable,
      .app_data_dir = app_data_dir_,
      .workspace_dir = workspace_dir_,
      .build_signature = std::move(signature).value(),
      .port = connection_.port,
  });

  if (!launch_agent_path_.has_parent_path()) return fail("LaunchAgent path has no parent");
  QB_TRY(make_directories(launch_agent_path_.parent_path()));
  auto existing = read_file_if_present(launch_agent_path_);
  // Only a successful read with identical text skips the write. An absent or unreadable file falls
  // through and is written.
  if (existing && existing.value() && *existing.value() == text) return false;
  QB_TRY(write_file_in_place(launch_agent_path_, text));
  return true;
}

// Despite its name, this returns once the supervisor no longer has the agent loaded. relaunch and
// stop_inner call it after bootout. A failed query ends the wait at once with that error.
Result<void> LocalServiceManager::wait_until_loaded() const {
  auto target = service_target();
  if (!target) return std::move(target).take_error();
  const auto started = Clock::now();
  for (;;) {
    if (Clock::now() - started >= kUnloadLimit) return fail("Local background service did not unload within 5 seconds");
    auto loaded = is_loaded(*target);
    if (!loaded) return std::move(loaded).take_error();
    if (!*loaded) return {};
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Polls until the agent is reported running. This says nothing about whether the service answers
// requests, which is why callers follow it with wait_until_healthy.
Result<void> LocalServiceManager::wait_until_running(std::chrono::seconds limit) const {
  const auto started = Clock::now();
  for (;;) {
    if (Clock::now() - started >= limit) {
      return fail(fmt::format(
          "Local background service did not start within {} seconds; see daily service logs in {}/logs", limit.count(),
          app_data_dir_.string()));
    }
    auto running = launch_agent_is_running();
    if (!running) return std::move(running).take_error();
    if (*running) return {};
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A failed bootstrap call does not prove that the agent is not loaded, so the actual state
// decides. If it is loaded, then runs and turns healthy within the short limits, the call counts
// as a success.
Result<void> LocalServiceManager::bootstrap_launch_agent(const std::string& domain,
                                                         const std::string& property_list) const {
  auto bootstrapped = run_launchctl({"bootstrap", domain, property_list});
  if (bootstrapped) return {};
  auto target = service_target();
  if (!target) {
    return fail(fmt::format("{}; unable to reconcile LaunchAgent state: {}", bootstrapped.error(), target.error()));
  }
  auto loaded = is_loaded(*target);
  if (!loaded) {
    return fail(fmt::format("{}; unable to reconcile LaunchAgent state: {}", bootstrapped.error(), loaded.error()));
  }
  if (*loaded && wait_until_running(kReconcileLimit) && wait_until_healthy(kReconcileLimit)) return {};
  // The bootstrap error is the one reported, even if it was a later wait that failed.
  return bootstrapped;
}

// Leaves a good service alone: with the agent loaded, running and healthy and its property list
// unchanged, nothing is restarted. A changed port, for example, rewrites the list and forces a
// relaunch even though the old process is healthy.
Result<void> LocalServiceManager::start_inner() const {
  auto changed = write_launch_agent();
  if (!changed) return std::move(changed).take_error();
  auto domain_text = domain();
  if (!domain_text) return std::move(domain_text).take_error();
  const std::string target = *domain_text + "/" + std::string(kLaunchAgentLabel);

  auto loaded = is_loaded(target);
  if (!loaded) return std::move(loaded).take_error();
  auto running = launch_agent_is_running();
  if (!running) return std::move(running).take_error();
  const bool healthy = service_is_healthy();
  if (*loaded && *running && !*changed && healthy) return {};
  return relaunch(*domain_text, target, *loaded);
}

// Relaunches even a healthy service with an unchanged list; the list is still refreshed first so
// that the new process starts from current values.
Result<void> LocalServiceManager::restart_inner() const {
  auto changed = write_launch_agent();
  if (!changed) return std::move(changed).take_error();
  auto domain_text = domain();
  if (!domain_text) return std::move(domain_text).take_error();
  const std::string target = *domain_text + "/" + std::string(kLaunchAgentLabel);

  auto loaded = is_loaded(target);
  if (!loaded) return std::move(loaded).take_error();
  return relaunch(*domain_text, target, *loaded);
}

// Shared end of start and restart. The caller passes the loaded state it has just read, and
// success means the service is both running and healthy, with up to 30 seconds allowed for each.
Result<void> LocalServiceManager::relaunch(const std::string& domain, const std::string& target, bool loaded) const {
  if (loaded) {
    QB_TRY(run_launchctl({"bootout", target}));
    // The old agent must be gone before the same label is bootstrapped again.
    QB_TRY(wait_until_loaded());
  }
  QB_TRY(bootstrap_launch_agent(domain, launch_agent_path_.string()));
  QB_TRY(wait_until_running(kLaunchLimit));
  return wait_until_healthy(kLaunchLimit);
}

// Unloads the agent first and then deletes its property list. An agent that is not loaded and a
// list that is already absent both count as stopped, so repeating the call succeeds.
Result<void> LocalServiceManager::stop_inner() const {
  auto target = service_target();
  if (!target) return std::move(target).take_error();
  auto loaded = is_loaded(*target);
  if (!loaded) return std::move(loaded).take_error();
  if (*loaded) {
    QB_TRY(run_launchctl({"bootout", *target}));
    QB_TRY(wait_until_loaded());
  }
  std::error_code error;
  // symlink_status looks at the entry itself, so a link whose target is missing is still found and
  // removed.
  if (fs::exists(fs::symlink_status(launch_agent_path_, error))) {
    fs::remove(launch_agent_path_, error);
    if (error) return system_error(error);
  }
  return {};
}

// Common frame for start and restart; `inner` is the member function that does the actual work.
// The operation lock is taken after the cheap checks and kept in a local, so it spans the flag,
// the launch and the final status.
Result<ServiceStatus> LocalServiceManager::start_with(Result<void> (LocalServiceManager::*inner)() const) const {
  if (!supported_) return fail(std::string(kUnsupported));
  if (!installed_runtime()) return fail(std::string(kNotInstalled));
  auto operation = lock_operation();
  if (!operation) return std::move(operation).take_error();
  // Recorded before the launch, so the service stays marked as enabled even if the launch then
  // fails.
  QB_TRY(write_enabled(true));
  QB_TRY((this->*inner)());
  return status();
}

Result<ServiceStatus> LocalServiceManager::start() const { return start_with(&LocalServiceManager::start_inner); }

Result<ServiceStatus> LocalServiceManager::restart() const { return start_with(&LocalServiceManager::restart_inner); }

Result<ServiceStatus> LocalServiceManager::stop() const {
  if (!supported_) return fail(std::string(kUnsupported));
  auto operation = lock_operation();
  if (!operation) return std::move(operation).take_error();
  QB_TRY(stop_inner());
  // The reverse order of start_with: the flag is cleared only after the stop succeeded, so a
  // failed stop leaves it as it was.
  QB_TRY(write_enabled(false));
  return status();
}

// Selecting "local" starts the service only if a runtime is installed, and otherwise just reports
// the status instead of failing. Selecting "remote" stops the local service, or only reports the
// status where it is unsupported. The lock is left to start and stop, which take it themselves.
Result<ServiceStatus> LocalServiceManager::activate_profile(std::string_view kind) const {
  if (kind == "local") {
    if (!supported_) return fail(std::string(kUnsupported));
    if (installed_runtime()) return start();
    return status();
  }
  if (kind == "remote") {
    if (supported_) return stop();
    return status();
  }
  return fail("Unsupported service profile type");
}

}  // namespace qb
