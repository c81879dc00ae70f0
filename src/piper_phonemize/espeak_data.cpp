/*
 * Unpacks the embedded espeak-ng data into a private folder and reuses it on later runs.
 * `private_data_parent` picks the folder, and `prepare_espeak_data` checks what is below it,
 * replacing it when it is incomplete or comes from a different archive. The digest and the marker
 * are written last, so an interrupted unpack is not taken for a finished one.
 */
#include "piper_phonemize/espeak_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "platform/system/libarchive.hpp"
#include "platform/system/archive_writer.hpp"
#include "base/unique_fd.hpp"

extern "C" {
extern const unsigned char qb_espeak_ng_data_archive[];
// The array is declared without a length, so its size comes as a separate symbol.
extern const unsigned long long qb_espeak_ng_data_archive_size;
}

namespace qb::piper_phonemize {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerName = ".extraction-complete";
constexpr const char* kDigestName = ".archive-sha256";
constexpr const char* kMarkerContent = "ready";
constexpr mode_t kPrivateMode = 0700;

const ArchiveWriterSentences kDataArchiveSentences{
    .unsafe_path = "Failed to extract espeak-ng-data",
    .unsupported_entry = "Failed to extract espeak-ng-data",
    .escaped = "Failed to extract espeak-ng-data",
    .unreadable = "Failed to extract espeak-ng-data",
};

// A directory itself (not a link to one), owned by `uid`, that neither group nor others may write.
bool is_private_directory(const fs::path& path, uid_t uid) {
  struct stat status {};
  // lstat describes a link itself, so a link fails the directory test even when it points to a
  // directory.
  if (::lstat(path.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool is_regular_entry(const fs::path& path) {
  std::error_code error;
  // `symlink_status` does not follow links either. A missing path or an error gives a type that is
  // not a regular file, hence false.
  return fs::is_regular_file(fs::symlink_status(path, error));
}

std::string sha256_hex(std::span<const unsigned char> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  std::string hex;
  // Two digits per byte, zero padded: 0x0a becomes "0a", and the 32-byte digest gives 64
  // characters.
  for (const unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  if (!is_regular_entry(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_small_file(const fs::path& path, const std::string& content) {
  // O_NOFOLLOW makes the open fail if the name is a link, so nothing is written through it.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return false;
  const ssize_t written = ::write(file.get(), content.data(), content.size());
  // A short write counts as a failure, and so does an error reported only on closing.
  return written == static_cast<ssize_t>(content.size()) && file.close();
}

bool is_complete(const fs::path& base, const std::string& digest) {
  const fs::path data = base / "espeak-ng-data";
  // The marker counts by its presence alone; its content is not compared. A missing digest file
  // reads as no value, which never equals a digest.
  return is_regular_entry(base / kMarkerName) && is_regular_entry(data / "phontab") &&
         is_regular_entry(data / "ru_dict") && read_small_file(base / kDigestName) == digest;
}

Result<void> unpack(std::span<const unsigned char> archive, const fs::path& base) {
  // The writer receives this descriptor rather than the path, so it works on the directory opened
  // here even if the path is changed meanwhile.
  UniqueFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  auto loaded = load_libarchive();
  if (!root || !loaded) return fail("Failed to extract espeak-ng-data");
  const Libarchive& libarchive = **loaded;
  ArchiveReader reader = make_tar_bz2_reader(libarchive);
  // libarchive reads straight from this memory without copying it, so `archive` must stay valid
  // until the entries are written.
  if (!reader || libarchive.read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return fail("Failed to extract espeak-ng-data");
  }
  // The reader's own text is not passed on.
  if (!write_archive_entries(libarchive, reader.get(), root.get(), kDataArchiveSentences)) {
    return fail("Failed to extract espeak-ng-data");
  }
  return {};
}

}  // namespace

std::span<const unsigned char> embedded_espeak_data() {
  return {qb_espeak_ng_data_archive, static_cast<std::size_t>(qb_espeak_ng_data_archive_size)};
}

Result<fs::path> private_data_parent(const std::optional<std::string>& runtime_dir, const fs::path& temp_dir,
                                     uid_t uid) {
  if (runtime_dir && !runtime_dir->empty()) {
    const fs::path candidate(*runtime_dir);
    // An unsuitable runtime directory is no error; the choice falls through to the temporary
    // directory.
    if (candidate.is_absolute() && is_private_directory(candidate, uid)) return candidate;
  }
  // With uid 1000 and /tmp this is /tmp/quorbital-1000.
  const fs::path own = temp_dir / fmt::format("quorbital-{}", uid);
  // An existing entry is accepted at this point because the check that follows judges it like a
  // new one. That check matters since other users can also create names in a shared temporary
  // directory.
  if (::mkdir(own.c_str(), kPrivateMode) != 0 && errno != EEXIST) return fail("Failed to create temp directory");
  if (!is_private_directory(own, uid)) return fail("Failed to create temp directory");
  return own;
}

Result<fs::path> prepare_espeak_data(std::span<const unsigned char> archive, const fs::path& parent) {
  const fs::path base = parent / kEspeakDataFolder;
  const fs::path data = base / "espeak-ng-data";
  const std::string digest = sha256_hex(archive);
  if (is_complete(base, digest)) return data;

  std::error_code error;
  // Looking at the entry itself also finds a dangling link, which would otherwise make the mkdir
  // below fail. `remove_all` deletes a link, not its target.
  if (fs::exists(fs::symlink_status(base, error))) {
    fs::remove_all(base, error);
    if (error) return fail("Failed to clean stale espeak-ng-data");
  }
  // Here an existing entry is a failure: the old folder has just been removed, so the unpack must
  // start in a directory made by this call.
  if (::mkdir(base.c_str(), kPrivateMode) != 0) return fail("Failed to create temp directory");
  QB_TRY(unpack(archive, base));
  // Checked before marking, since `is_complete` requires the same two files and would reject a
  // marked folder without them.
  if (!is_regular_entry(data / "phontab")) return fail("espeak-ng-data extraction incomplete: phontab not found");
  if (!is_regular_entry(data / "ru_dict")) return fail("espeak-ng-data extraction incomplete: ru_dict not found");
  // The marker comes after the digest. If the process stops between the two, the marker is missing
  // and the next call unpacks again.
  if (!write_small_file(base / kDigestName, digest) || !write_small_file(base / kMarkerName, kMarkerContent)) {
    return fail("Failed to mark espeak-ng-data extraction complete");
  }
  return data;
}

}  // namespace qb::piper_phonemize
