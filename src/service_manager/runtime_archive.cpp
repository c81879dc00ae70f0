#include "service_manager/runtime_archive.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "platform/system/libarchive.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_manager/release_version.hpp"
#include "service_manager/scoped_removal.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kArchiveReadBuffer = 32 * 1024;
constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr std::string_view kExecutableName = "quorbital";

Error reader_error(const Libarchive& libarchive, struct archive* reader) {
  const char* text = libarchive.error_string(reader);
  return fail(text != nullptr ? text : "Unable to read the runtime archive");
}

// The entry's names without "." and empty parts; none when a part climbs out or the path is
// rooted.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

Error escaped() { return fail("Runtime archive entry escaped its installation directory"); }

// A single name that stays inside the directory it is looked up in.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens the directory `name` inside `parent`, creating it (0755) when missing, as the parent of
// a deeper entry or as an entry itself; never follows a link.
Result<UniqueFd> open_or_create_directory(int parent, const std::string& name) {
  if (!is_plain_name(name)) return escaped();
  const bool created = ::mkdirat(parent, name.c_str(), kDirectoryMode) == 0;
  if (!created && errno != EEXIST) return system_error(errno);
  UniqueFd directory(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) return errno == ELOOP ? escaped() : system_error(errno);
  // The file-creation mask must not narrow the mode.
  if (created && ::fchmod(directory.get(), kDirectoryMode) != 0) return system_error(errno);
  return directory;
}

// The directory that holds the entry's last component, walked down from `root`.
Result<UniqueFd> open_parent(int root, const std::vector<std::string>& components) {
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current) return system_error(errno);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    auto next = open_or_create_directory(current.get(), components[i]);
    if (!next) return std::move(next).take_error();
    current = std::move(next).value();
  }
  return current;
}

Result<void> write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return {};
}

Result<void> unpack_regular_file(const Libarchive& libarchive, struct archive* reader, int parent, const std::string& name) {
  if (!is_plain_name(name)) return escaped();
  UniqueFd file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!file) return errno == ELOOP ? escaped() : system_error(errno);
  if (::fchmod(file.get(), kFileMode) != 0) return system_error(errno);
  std::array<char, kArchiveReadBuffer> buffer;
  for (;;) {
    const la_ssize_t count = libarchive.read_data(reader, buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) return reader_error(libarchive, reader);
    QB_TRY(write_all(file.get(), buffer.data(), static_cast<std::size_t>(count)));
  }
  if (!file.close()) return system_error(errno);
  return {};
}

Result<void> unpack_entry(const Libarchive& libarchive, struct archive* reader, struct archive_entry* entry, int root) {
  const char* raw_path = libarchive.entry_pathname(entry);
  const auto components = safe_components(raw_path != nullptr ? raw_path : "");
  if (!components) return fail("Runtime archive contains an unsafe path");
  const bool is_link = libarchive.entry_hardlink(entry) != nullptr || libarchive.entry_symlink(entry) != nullptr;
  const auto type = libarchive.entry_filetype(entry);
  if (is_link || (type != AE_IFREG && type != AE_IFDIR)) {
    return fail("Runtime archive contains an unsupported link or file type");
  }
  if (components->empty()) {
    if (type != AE_IFDIR) return escaped();
    return {};
  }
  auto parent = open_parent(root, *components);
  if (!parent) return std::move(parent).take_error();
  if (type == AE_IFDIR) {
    auto directory = open_or_create_directory(parent->get(), components->back());
    if (!directory) return std::move(directory).take_error();
    if (::fchmod(directory->get(), kDirectoryMode) != 0) return system_error(errno);
    return {};
  }
  return unpack_regular_file(libarchive, reader, parent->get(), components->back());
}

Result<void> unpack_archive(const fs::path& archive, const fs::path& extracted) {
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
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = libarchive.read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return reader_error(libarchive, reader.get());
    QB_TRY(unpack_entry(libarchive, reader.get(), entry, root.get()));
  }
}

bool is_regular_file_at(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// Renames the finished tree to `target`, or keeps a complete version already there.
Result<void> move_into_place(const fs::path& extracted, const fs::path& target, std::string_view version) {
  std::error_code error;
  const auto existing = fs::symlink_status(target, error);
  if (!fs::exists(existing)) {
    if (::renameat2(AT_FDCWD, extracted.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return system_error(errno);
  }
  if (is_regular_file_at(target / kExecutableName)) return {};
  return fail(fmt::format("Existing runtime version {} is incomplete", version));
}

}  // namespace

Result<void> set_executable_permissions(const fs::path& path) {
  std::error_code error;
  const auto metadata = fs::status(path, error);
  if (error || !fs::exists(metadata)) return system_error(error);
  fs::permissions(path, fs::perms(0755), fs::perm_options::replace, error);
  if (error) return system_error(error);
  return {};
}

Result<fs::path> install_verified_runtime_archive(const fs::path& archive, const fs::path& app_data_dir,
                                                  std::string_view version) {
  if (!is_release_version(version)) return fail("Invalid local service runtime version");
  const fs::path runtime_dir = app_data_dir / "service-runtime";
  const fs::path versions_dir = runtime_dir / "versions";
  std::error_code error;
  fs::create_directories(versions_dir, error);
  if (error) return system_error(error);

  const fs::path staging_path = runtime_dir / fmt::format(".install-{}", unique_suffix());
  fs::create_directories(staging_path, error);
  if (error) return system_error(error);
  const ScopedRemoval staging(staging_path);
  const fs::path extracted = staging.path() / "extracted";
  if (::mkdir(extracted.c_str(), kDirectoryMode) != 0) return system_error(errno);

  QB_TRY(unpack_archive(archive, extracted));
  const fs::path executable = extracted / kExecutableName;
  if (!is_regular_file_at(executable)) return fail("Runtime archive does not contain the expected service executable");
  QB_TRY(set_executable_permissions(executable));

  const fs::path target = versions_dir / std::string(version);
  QB_TRY(move_into_place(extracted, target, version));
  return target;
}

}  // namespace qb
