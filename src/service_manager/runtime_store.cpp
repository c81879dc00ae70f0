// The versioned runtime store under the data directory: the current-version pointer, the
// installed-runtime lookup and the one-time import of a runtime bundled with the program.

#include <unistd.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/release_version.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_manager/runtime_copy.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Both the reading and the writing of the pointer go through this test, so a name that could not
// be read back is not written either.
bool is_runtime_version(std::string_view name) { return name == kLegacyRuntimeVersion || is_release_version(name); }

// Follows links, and answers false for a missing path or one that cannot be examined.
bool is_regular_file_at(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

// Joins the process id and the clock in nanoseconds, as in "412-1700", so that names differ
// between processes and between moments. A clock set before 1970 counts as 0, which keeps a minus
// sign out of the name.
std::string unique_suffix() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("{}-{}", ::getpid(), nanoseconds < 0 ? 0 : nanoseconds);
}

// A missing, unreadable, non-UTF-8 or malformed pointer gives the same empty answer, so callers
// treat a damaged pointer like none. Surrounding white space is accepted, so a final newline does
// no harm.
std::optional<std::string> LocalServiceManager::current_runtime_version() const {
  auto text = read_file_if_present(runtime_pointer_path());
  if (!text || !text.value() || !is_valid_utf8(*text.value())) return std::nullopt;
  const auto version = trim_white_space(*text.value());
  if (!is_runtime_version(version)) return std::nullopt;
  // The trimmed version is a view into the text read above, so it has to be copied before that
  // text goes away.
  return std::string(version);
}

// Writes the whole text to a temporary file and renames it over the pointer, so a reader finds the
// old version or the new one but not a half-written name.
Result<void> LocalServiceManager::write_current_runtime_version(std::string_view version) const {
  if (!is_runtime_version(version)) return fail("Invalid local service runtime version");
  const fs::path temporary = app_data_dir_ / fmt::format("service-runtime-current-{}.tmp", unique_suffix());
  QB_TRY(write_file_in_place(temporary, version));
  std::error_code error;
  fs::rename(temporary, runtime_pointer_path(), error);
  if (error) return system_error(error);
  return {};
}

// Restoring is best effort, since the caller is already reporting another error. Having had no
// previous version is restored as having no pointer file.
void LocalServiceManager::restore_runtime_version(const std::optional<std::string>& previous) const {
  if (previous) {
    (void)write_current_runtime_version(*previous);
    return;
  }
  std::error_code ignored;
  fs::remove(runtime_pointer_path(), ignored);
}

// The version named by the pointer comes first, but only if its executable is there. Otherwise the
// bundled runtime is used in place, under the legacy version name.
std::optional<InstalledRuntime> LocalServiceManager::installed_runtime() const {
  if (auto version = current_runtime_version()) {
    const fs::path directory = runtime_versions_dir() / *version;
    if (is_regular_file_at(directory / "quorbital")) return InstalledRuntime{std::move(*version), directory};
  }
  if (resource_runtime_dir_ && is_regular_file_at(*resource_runtime_dir_ / "quorbital")) {
    return InstalledRuntime{std::string(kLegacyRuntimeVersion), *resource_runtime_dir_};
  }
  return std::nullopt;
}

// A usable pointer means that a runtime was already chosen, so the import is skipped. A failed
// import is only logged and leaves the pointer unwritten, so a later call can try again.
void LocalServiceManager::migrate_resource_runtime() const {
  if (!resource_runtime_dir_ || current_runtime_version() || !is_regular_file_at(*resource_runtime_dir_ / "quorbital")) {
    return;
  }
  auto imported = import_resource_runtime();
  if (!imported) log::warn("service_manager", "Unable to migrate bundled local runtime: {}", imported.error());
}

Result<void> LocalServiceManager::import_resource_runtime() const {
  std::error_code error;
  fs::create_directories(runtime_versions_dir(), error);
  if (error) return system_error(error);

  const fs::path target = runtime_versions_dir() / kLegacyRuntimeVersion;
  // A target left by an earlier attempt is reused without copying, and the steps after this block
  // then finish what that attempt did not.
  if (!fs::exists(fs::symlink_status(target, error))) {
    // Staged beside the target, so the rename stays within one directory and the legacy name
    // appears only once the copy is complete.
    const fs::path staging = runtime_versions_dir() / fmt::format(".legacy-import-{}", unique_suffix());
    auto copied = copy_service_directory(*resource_runtime_dir_, staging);
    std::error_code ignored;
    if (!copied) {
      fs::remove_all(staging, ignored);
      return copied;
    }
    fs::rename(staging, target, error);
    if (error) {
      fs::remove_all(staging, ignored);
      return system_error(error);
    }
  }
  fs::permissions(target / "quorbital", fs::perms(0755), fs::perm_options::replace, error);
  if (error) return system_error(error);
  // Written last, so the pointer does not name the legacy version before its directory and
  // executable mode are in place.
  return write_current_runtime_version(kLegacyRuntimeVersion);
}

}  // namespace qb
