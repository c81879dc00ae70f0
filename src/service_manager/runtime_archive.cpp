/*
 * Unpacks a runtime archive into a staging directory of its own and renames the finished tree into
 * versions, so an interrupted unpacking leaves no half-filled version there.
 * install_verified_runtime_archive drives the steps in order: version name, unpacking, presence of
 * the executable, its permissions, then the move. It checks no length or digest, so the caller has
 * to do that first. Staging lies beside versions under service-runtime because a rename cannot
 * cross file systems.
 */
#include "service_manager/runtime_archive.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/release_version.hpp"
#include "base/unique_fd.hpp"
#include "platform/system/archive_writer.hpp"
#include "platform/system/libarchive.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_manager/scoped_removal.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kArchiveReadBuffer = 32 * 1024;
constexpr mode_t kDirectoryMode = 0755;
constexpr std::string_view kExecutableName = "quorbital";

const ArchiveWriterSentences kRuntimeArchiveSentences{
    .unsafe_path = "Runtime archive contains an unsafe path",
    .unsupported_entry = "Runtime archive contains an unsupported link or file type",
    .escaped = "Runtime archive entry escaped its installation directory",
    .unreadable = "Unable to read the runtime archive",
};

Error reader_error(const Libarchive& libarchive, struct archive* reader) {
  const char* text = libarchive.error_string(reader);
  return fail(text != nullptr ? text : kRuntimeArchiveSentences.unreadable);
}

Result<void> unpack_archive(const fs::path& archive, const fs::path& extracted) {
  // The flags make the open fail when the path is a symbolic link or not a directory, so the
  // descriptor handed to the writer refers to a real directory.
  UniqueFd root(::open(extracted.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return system_error(errno);
  auto loaded = load_libarchive();
  if (!loaded) return std::move(loaded).take_error();
  const Libarchive& libarchive = **loaded;
  ArchiveReader reader = make_tar_gz_reader(libarchive);
  if (!reader) return fail("Unable to read the runtime archive");
  if (libarchive.read_open_filename(reader.get(), archive.c_str(), kArchiveReadBuffer) != ARCHIVE_OK) {
    return reader_error(libarchive, reader.get());
  }
  return write_archive_entries(libarchive, reader.get(), root.get(), kRuntimeArchiveSentences,
                               ArchiveLayer{ARCHIVE_FILTER_GZIP, "Runtime archive is not a gzip-compressed tar stream"});
}

// Does not follow links, so a symbolic link to a regular file gives false. An error is not
// reported; it also gives false.
bool is_regular_file_at(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// Renames the finished tree to `target`, or keeps a complete version already there.
Result<void> move_into_place(const fs::path& extracted, const fs::path& target, std::string_view version) {
  std::error_code error;
  const auto existing = fs::symlink_status(target, error);
  if (!fs::exists(existing)) {
    // RENAME_NOREPLACE lets the kernel refuse a target that appeared after the check above, where
    // a plain rename would replace an empty directory. EEXIST then falls through to the same test
    // as a target found at the start.
    if (::renameat2(AT_FDCWD, extracted.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return system_error(errno);
  }
  // An existing version counts as complete when its executable is a regular file; nothing else in
  // it is compared. Installing "1.4.0" twice therefore succeeds, keeps the first tree and leaves
  // the second in staging to be removed.
  if (is_regular_file_at(target / kExecutableName)) return {};
  return fail(fmt::format("Existing runtime version {} is incomplete", version));
}

}  // namespace

Result<void> set_executable_permissions(const fs::path& path) {
  std::error_code error;
  const auto metadata = fs::status(path, error);
  if (error || !fs::exists(metadata)) return system_error(error);
  // Replaces the mode instead of adding to it, so whatever the archive recorded, the owner may
  // write and everyone may read and execute.
  fs::permissions(path, fs::perms(0755), fs::perm_options::replace, error);
  if (error) return system_error(error);
  return {};
}

Result<fs::path> install_verified_runtime_archive(const fs::path& archive, const fs::path& app_data_dir,
                                                  std::string_view version) {
  // Checked before anything is created, because the version becomes a directory name below.
  if (!is_release_version(version)) return fail("Invalid local service runtime version");
  const fs::path runtime_dir = app_data_dir / "service-runtime";
  const fs::path versions_dir = runtime_dir / "versions";
  std::error_code error;
  fs::create_directories(versions_dir, error);
  if (error) return system_error(error);

  const fs::path staging_path = runtime_dir / fmt::format(".install-{}", unique_suffix());
  fs::create_directories(staging_path, error);
  if (error) return system_error(error);
  // Removes staging on every return from here on. After a successful move the tree is no longer
  // inside it, so the installed version stays.
  const ScopedRemoval staging(staging_path);
  const fs::path extracted = staging.path() / "extracted";
  // Unlike create_directories, mkdir fails when the directory already exists, so unpacking starts
  // in an empty one.
  if (::mkdir(extracted.c_str(), kDirectoryMode) != 0) return system_error(errno);

  QB_TRY(unpack_archive(archive, extracted));
  const fs::path executable = extracted / kExecutableName;
  // The executable has to lie at the top of the archive; one inside a wrapping folder is not
  // found.
  if (!is_regular_file_at(executable)) return fail("Runtime archive does not contain the expected service executable");
  // Done before the move so that the version is already runnable when it appears under versions.
  QB_TRY(set_executable_permissions(executable));

  const fs::path target = versions_dir / std::string(version);
  QB_TRY(move_into_place(extracted, target, version));
  return target;
}

}  // namespace qb
