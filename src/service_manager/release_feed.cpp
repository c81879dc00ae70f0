// Reading the release feed and the update check. Neither takes the operation lock: they only
// read, apart from creating service-runtime and their own temporary manifest file.

#include <chrono>

#include <fmt/format.h>

#include "base/release_version.hpp"
#include "service_manager/client_version.hpp"
#include "service_manager/https_download.hpp"
#include "service_manager/https_url.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_manager/scoped_removal.hpp"
#include "service_manager/service_files.hpp"
#include "service_manager/update_origin.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kManifestDownloadLimit{60};
// Far above any real manifest; a feed that sends more is stopped as soon as a poll sees it.
constexpr std::uint64_t kManifestSizeLimit = 1024 * 1024;

struct FeedFetch {
  Result<void> outcome;
  bool oversized = false;
};

FeedFetch fetch_feed(const fs::path& destination) {
  const std::string feed = runtime_feed_url();
  if (auto valid = validate_https_url(feed); !valid) return {std::move(valid).take_error()};
  bool oversized = false;
  auto outcome = download_https_file_with_progress(feed, destination, kManifestDownloadLimit, [&](std::uint64_t length) {
    oversized = length > kManifestSizeLimit;
    return oversized ? PollDecision::stop : PollDecision::keep_running;
  });
  // A body that arrives whole between two polls is measured once curl is done.
  std::error_code error;
  if (outcome) oversized = fs::file_size(destination, error) > kManifestSizeLimit && !error;
  return {std::move(outcome), oversized};
}

}  // namespace

bool is_update_available(const std::optional<std::string>& installed, const std::string& latest) {
  if (!installed) return true;
  const auto order = compare_release_versions(*installed, latest);
  return !order || *order < 0;
}

Result<ServiceRuntimeManifest> LocalServiceManager::download_runtime_manifest() const {
  std::error_code error;
  fs::create_directories(service_runtime_dir_, error);
  if (error) return system_error(error);
  const ScopedRemoval manifest_file(service_runtime_dir_ / fmt::format("manifest-{}.json", unique_suffix()));

  auto fetched = fetch_feed(manifest_file.path());
  if (fetched.oversized) return fail("The local service release manifest is larger than 1 MiB.");
  if (!fetched.outcome) {
    return fail("Unable to download the local service release manifest: " + fetched.outcome.error());
  }
  auto bytes = read_file_if_present(manifest_file.path());
  if (!bytes) return std::move(bytes).take_error();
  if (!bytes.value()) return system_error(std::make_error_code(std::errc::no_such_file_or_directory));
  auto manifest = parse_runtime_manifest(*bytes.value());
  if (!manifest) return fail("The local service release manifest is invalid: " + manifest.error());
  return manifest;
}

Result<ServiceUpdateCheck> LocalServiceManager::check_for_updates() const {
  if (!supported_) {
    return fail("The downloadable local service is not supported on this operating system or architecture.");
  }
  auto manifest = download_runtime_manifest();
  if (!manifest) return std::move(manifest).take_error();
  auto artifact = runtime_artifact_for_platform(*manifest, kRuntimePlatformKey);
  if (!artifact) return std::move(artifact).take_error();
  QB_TRY(validate_runtime_manifest(*manifest, *artifact, client_release_version()));
  auto installed = current_runtime_version();
  const bool update_available = is_update_available(installed, manifest->version);
  return ServiceUpdateCheck{std::move(installed), manifest->version, update_available};
}

}  // namespace qb
