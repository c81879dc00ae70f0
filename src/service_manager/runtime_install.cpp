// Installing or updating the runtime from the release feed: one transaction under the operation
// lock. Until the activation the only lasting change is a complete new version directory;
// afterwards a runtime that does not start is rolled back to the previous version.

#include <unistd.h>

#include <limits>

#include <fmt/format.h>

#include "service_manager/client_version.hpp"
#include "service_manager/https_download.hpp"
#include "service_manager/https_url.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_manager/runtime_archive.hpp"
#include "service_manager/runtime_digest.hpp"
#include "service_manager/service_files.hpp"
#include "service_manager/tree_removal.hpp"
#include "service_manager/update_origin.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kArchiveDownloadLimit{900};

// min(100, floor(length × 100 / size)), the product saturating at the largest 64-bit value.
std::uint8_t download_percentage(std::uint64_t length, std::uint64_t size) {
  constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
  // Multiplying first keeps the fraction: 50 of 200 bytes gives 5000 / 200 = 25. A length above a
  // hundredth of the 64-bit range would wrap in the product, so it takes the largest value
  // instead.
  const std::uint64_t scaled = length > largest / 100 ? largest : length * 100;
  // The size must not be zero; validate_runtime_manifest refuses such an artifact before a
  // download begins. The cap matters for a file that outgrows its size: 1500 of 1000 bytes would
  // be 150 and is reported as 100, which also keeps the cast within eight bits.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, scaled / size));
}

Error size_mismatch(std::uint64_t expected, std::uint64_t received) {
  return fail(fmt::format("Local service runtime size does not match the release manifest (expected {}, received {}).",
                          expected, received));
}

// Downloads the archive, reporting each new whole percentage; a file that grows past `size`
// stops the transfer at once and fails with the size sentence.
Result<void> download_archive(const ServiceRuntimeManifest& manifest, const ServiceRuntimeArtifact& artifact,
                              const fs::path& archive, const InstallProgressSink& progress) {
  const std::string step = fmt::format("Downloading local service runtime {}", manifest.version);
  // Starts at 0 because install_downloaded_runtime has already reported 0 for this step, so the
  // first report from here is a changed percentage.
  std::uint8_t reported = 0;
  std::optional<std::uint64_t> oversized;
  // The URL check and the transfer share one result, so a refused URL gets the same "Unable to
  // download" wording as a failed transfer.
  auto downloaded = [&]() -> Result<void> {
    QB_TRY(validate_https_url(artifact.url));
    return download_https_file_with_progress(artifact.url, archive, kArchiveDownloadLimit, [&](std::uint64_t length) {
      const std::uint8_t percentage = download_percentage(length, artifact.size);
      if (percentage != reported) {
        reported = percentage;
        progress({step, percentage});
      }
      if (length <= artifact.size) return PollDecision::keep_running;
      // The length is kept outside the callback because the stop decision itself cannot carry the
      // reason.
      oversized = length;
      return PollDecision::stop;
    });
  }();
  // Looked at before the download's own result, so the size sentence wins whatever the stopped
  // transfer returned.
  if (oversized) {
    remove_tree_quietly(archive);
    return size_mismatch(artifact.size, *oversized);
  }
  if (!downloaded) {
    return fail(fmt::format("Unable to download local service runtime {}: {}", manifest.version, downloaded.error()));
  }
  return {};
}

}  // namespace

// Runs download, size check, digest check and unpacking in that order, and each step relies on the
// one before. On success it removes the staging directory itself; on failure the caller does. The
// current-version pointer is not touched here.
Result<void> LocalServiceManager::install_downloaded_runtime(const fs::path& app_data_dir,
                                                             const ServiceRuntimeManifest& manifest,
                                                             const ServiceRuntimeArtifact& artifact,
                                                             const fs::path& staging,
                                                             const InstallProgressSink& progress) const {
  const fs::path archive = staging / "runtime.tar.gz";
  progress({fmt::format("Downloading local service runtime {}", manifest.version), 0});
  QB_TRY(download_archive(manifest, artifact, archive, progress));

  std::error_code error;
  // The file on disk is measured again because the progress callback objects only to a file that
  // is too large; one that ended short is caught here, before the digest is computed.
  const auto length = fs::file_size(archive, error);
  if (error) return system_error(error);
  if (length != artifact.size) {
    remove_tree_quietly(archive);
    return size_mismatch(artifact.size, length);
  }

  progress({"Verifying local service runtime", std::nullopt});
  // This has to stay ahead of the unpacking, which expects an archive that has already been
  // verified.
  auto verified = verify_file_sha256(archive, artifact.sha256);
  if (!verified) return fail("Local service runtime integrity verification failed: " + verified.error());

  progress({"Installing local service files", std::nullopt});
  auto installed = install_verified_runtime_archive(archive, app_data_dir, manifest.version);
  if (!installed) return fail("Unable to safely install the local service runtime: " + installed.error());
  remove_tree_quietly(staging);
  return {};
}

// Failures fall into two phases. Up to the pointer write, an error only needs the staging
// directory removed and the current runtime stays selected. Once the pointer names the new
// version, an error in enabling or starting puts the previous pointer back. The new version
// directory is left in place in both of those cases.
Result<ServiceStatus> LocalServiceManager::install_or_update_with_progress(const InstallProgressSink& progress) const {
  if (!supported_) {
    return fail("The downloadable local service is not supported on this operating system or architecture.");
  }
  // Held in a local variable until the function returns, so the rollback runs under the same lock
  // as the installation.
  auto operation = lock_operation();
  if (!operation) return std::move(operation).take_error();

  progress({"Checking for local service updates", std::nullopt});
  auto manifest = download_runtime_manifest();
  if (!manifest) return std::move(manifest).take_error();
  auto artifact = runtime_artifact_for_platform(*manifest, kRuntimePlatformKey);
  if (!artifact) return std::move(artifact).take_error();
  // Checked before a directory is made or the archive is fetched, so an unsuitable manifest leaves
  // the runtime store as it was.
  QB_TRY(validate_runtime_manifest(*manifest, *artifact, client_release_version()));
  const std::string& version = manifest->version;

  std::error_code error;
  fs::create_directories(service_runtime_dir_, error);
  if (error) return system_error(error);
  const fs::path staging = service_runtime_dir_ / fmt::format(".install-{}-{}", ::getpid(), unique_suffix());
  fs::create_directory(staging, error);
  if (error) return system_error(error);
  auto installed = install_downloaded_runtime(app_data_dir_, *manifest, *artifact, staging, progress);
  if (!installed) {
    remove_tree_quietly(staging);
    return std::move(installed).take_error();
  }

  progress({"Activating local service runtime", std::nullopt});
  // Must be read before the next write replaces the pointer. It is empty when there was no usable
  // pointer, and the rollback then removes the new pointer instead of rewriting an old one.
  const auto previous = current_runtime_version();
  auto activated = write_current_runtime_version(version);
  if (!activated) return fail(fmt::format("Unable to activate local service version {}: {}", version, activated.error()));
  auto enabled = write_enabled(true);
  if (!enabled) {
    restore_runtime_version(previous);
    return std::move(enabled).take_error();
  }

  progress({"Starting local service", std::nullopt});
  auto started = start_inner();
  if (started) {
    progress({"Installation complete", 100});
    return status();
  }
  // The pointer goes back before the recovery start, so that the store again selects the earlier
  // version when the service is started.
  restore_runtime_version(previous);
  // With no earlier version to return to, recovery means stopping what the failed start may have
  // left running.
  auto recovered = previous ? start_inner() : stop_inner();
  const std::string recovery_note =
      recovered ? std::string() : fmt::format(" Previous runtime recovery also failed: {}.", recovered.error());
  // The note brings its own leading space and closing period, so an empty note leaves a clean
  // sentence. The caller gets an error even when the previous runtime is running again.
  return fail(fmt::format("Local service version {} was installed but failed its startup check: {}.{}", version,
                          started.error(), recovery_note));
}

}  // namespace qb
