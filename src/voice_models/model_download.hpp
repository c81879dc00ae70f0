#pragma once
// Installing one voice model of a catalog: every file fetched over HTTPS into the staging folder
// ".{key}-download" beside the model's folder, checked against its pinned size and SHA-256 while
// progress goes to the windows, the synthesis archives unpacked, and only then the old folder
// replaced. Nothing is fetched for a file whose digest is not pinned.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "voice_models/model_catalog.hpp"

namespace qb::voice_models {

namespace fs = std::filesystem;

inline constexpr std::string_view kDownloadProgressEvent = "voice-model-download-progress";
inline constexpr std::string_view kDownloadCancelled = "Local voice model download was cancelled.";

// Authorities trusted besides the system's (test mode only); empty for none.
struct DownloadTrust {
  std::string extra_ca_file;
};

struct VerifiedFile {
  std::string progress_model_id;  // the id the progress events carry
  std::string url;
  fs::path destination;
  std::string_view sha256;
  std::uint64_t size = 0;
  std::uint64_t progress_offset = 0;  // bytes of the model fetched before this file
  std::uint64_t progress_total = 0;   // the model's whole download
};

// One GET into `file.destination`: the status, the announced length, every byte and the digest
// checked; a set `cancel` ends it within a second, even while the server sends nothing.
Result<void> download_verified_file(const VerifiedFile& file, AppHandle& app, const std::atomic<bool>& cancel,
                                    const DownloadTrust& trust);

// The entries of the bzip2 tar `archive` that are `prefix`/NAME for a NAME of `wanted`, written
// to `destination`/NAME. Every entry's path is checked, wanted or not.
Result<void> extract_archive_files(const fs::path& archive, const fs::path& destination, std::string_view prefix,
                                   const std::vector<std::string>& wanted);
// The three files of a Piper voice.
Result<void> extract_tts_model(const fs::path& archive, const fs::path& destination, std::string_view prefix,
                               std::string_view model_file);

// "kokoro-voices" for every Kokoro voice, else the id itself.
std::string download_key(const VoiceModelTable& table, std::string_view model_id);
fs::path staging_folder(const fs::path& root, std::string_view key);
// Where the folder being replaced waits until the new one is in place.
fs::path previous_folder(const fs::path& root, std::string_view key);

// Moves a folder to a new name; false when it could not.
using FolderMove = std::function<bool(const fs::path& from, const fs::path& to)>;
bool rename_folder(const fs::path& from, const fs::path& to);

// Puts `staging` in the place of `final_folder`. The old folder is first moved aside to
// `previous` and removed only once the new one is in place; when the new one cannot be moved in,
// the old one is moved back. A leftover `previous` of an earlier run is removed first.
Result<void> install_staged_folder(const fs::path& staging, const fs::path& final_folder, const fs::path& previous,
                                   const FolderMove& move = rename_folder);

// Everything after the registration of the download: fetched, unpacked and installed as
// root/key, or the sentence of the first failure with the previous folder kept.
Result<void> fetch_and_install_model(const VoiceModelTable& table, const fs::path& root, std::string_view model_id,
                                     AppHandle& app, const std::atomic<bool>& cancel, const DownloadTrust& trust,
                                     const FolderMove& move = rename_folder);

}  // namespace qb::voice_models
