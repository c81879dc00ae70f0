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

// The address is checked before the request, so a refused one leads to no download and no file at
// the destination.
Result<void> fetch_feed(const fs::path& destination) {
  const std::string feed = runtime_feed_url();
  QB_TRY(validate_https_url(feed));
  return download_https_file(feed, destination, kManifestDownloadLimit);
}

}  // namespace

// Leans towards offering the update: nothing installed, or a pair that cannot be ordered, counts
// as available. With "1.2.0" installed, "1.3.0" is an update, while "1.2.0" and "1.1.0" are not,
// so an older release in the feed is not offered.
bool is_update_available(const std::optional<std::string>& installed, const std::string& latest) {
  if (!installed) return true;
  const auto order = compare_release_versions(*installed, latest);
  return !order || *order < 0;
}

Result<ServiceRuntimeManifest> LocalServiceManager::download_runtime_manifest() const {
  std::error_code error;
  fs::create_directories(service_runtime_dir_, error);
  if (error) return system_error(error);
  // Set up before the download so that a partly written file is removed on the error returns too.
  // The unique suffix keeps callers that run at once, without the lock, from sharing a file.
  const ScopedRemoval manifest_file(service_runtime_dir_ / fmt::format("manifest-{}.json", unique_suffix()));

  auto fetched = fetch_feed(manifest_file.path());
  if (!fetched) return fail("Unable to download the local service release manifest: " + fetched.error());
  auto bytes = read_file_if_present(manifest_file.path());
  if (!bytes) return std::move(bytes).take_error();
  // A missing file is a success without content to read_file_if_present, but after a download that
  // reported success it has to be an error here.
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
  // Downloading only parses the manifest, so it is validated here, together with the artifact
  // chosen for this platform and the client's version. A manifest that fails gives an error and no
  // version to offer.
  QB_TRY(validate_runtime_manifest(*manifest, *artifact, client_release_version()));
  auto installed = current_runtime_version();
  // Worked out before installed is moved into the answer below.
  const bool update_available = is_update_available(installed, manifest->version);
  return ServiceUpdateCheck{std::move(installed), manifest->version, update_available};
}

}  // namespace qb
