/*
 * Replaces the install folder with the contents of a .tar.gz archive. The archive is unpacked into
 * a private staging folder beside the install folder, and two renames then swap them, so a damaged
 * or refused archive leaves the installation untouched. Entries are checked one by one as they are
 * read, and the first bad one ends the work. OwnedFolder removes the staging folder on failure,
 * until keep() gives up ownership after the swap.
 */
#include "platform/modules/updater/update_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "platform/system/libarchive.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
constexpr const char* kLogTarget = "app_lib::updater";

Error unsafe(std::string_view reason) { return fail(fmt::format("The update archive cannot be installed: {}.", reason)); }

// A folder created for this installation; removed with everything in it unless kept.
class OwnedFolder {
 public:
  explicit OwnedFolder(fs::path path) : path_(std::move(path)) {}
  ~OwnedFolder() {
    // The path is empty after keep(), and then nothing is removed.
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports failures without throwing, which a destructor must not do.
    fs::remove_all(path_, ignored);
  }
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// mkdtemp replaces the six X characters in `name` itself and creates the folder with mode 0700, so
// a name in use is not taken over.
Result<fs::path> make_private_folder(const fs::path& parent, const std::string& prefix) {
  std::string name = (parent / (prefix + "XXXXXX")).string();
  if (!mkdtemp(name.data())) return fail(kUpdateFolderNotWritable);
  return fs::path(name);
}

// The entry's path relative to the archive's top level; refuses absolute paths, "..", and
// anything that is not plain path text.
Result<fs::path> safe_relative_path(const char* name) {
  if (!name || !*name) return unsafe("an entry has no name");
  const std::string_view text(name);
  if (text.front() == '/') return unsafe(fmt::format("the entry {} has an absolute path", text));
  fs::path relative;
  // "./app//bin/tool" becomes app/bin/tool, and "./" becomes an empty path, which unpack_into
  // treats as the top level. "a/../b" is refused even though it would stay inside.
  for (const auto& part : fs::path(text)) {
    const std::string component = part.string();
    if (component == "..") return unsafe(fmt::format("the entry {} climbs out of the folder", text));
    if (component.empty() || component == ".") continue;
    relative /= part;
  }
  return relative;
}

Result<void> write_entry_data(const Libarchive& libarchive, archive* reader, const fs::path& target, mode_t mode) {
  // O_EXCL makes the open fail when the name already exists, so nothing is overwritten. A
  // read-only mode such as 0444 still leaves this new descriptor writable.
  UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file) return unsafe(fmt::format("{} could not be written ({})", target.filename().string(), std::strerror(errno)));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  while (true) {
    int status = libarchive.read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return unsafe(fmt::format("the archive is damaged ({})", libarchive.error_string(reader)));
    // Blocks must follow each other without a gap: after 10,240 bytes from offset 0, the next
    // block must start at 10,240. A larger offset means a hole, which this loop does not recreate.
    if (offset != written) return unsafe("the archive holds a sparse file");
    const char* bytes = static_cast<const char*>(block);
    for (size_t done = 0; done < size;) {
      ssize_t count = ::write(file.get(), bytes + done, size - done);
      if (count < 0) {
        if (errno == EINTR) continue;
        return unsafe(fmt::format("{} could not be written ({})", target.filename().string(), std::strerror(errno)));
      }
      done += static_cast<size_t>(count);
    }
    written += static_cast<la_int64_t>(size);
  }
  // The mode given to open is filtered by the umask; the archive's permission bits are meant.
  if (fchmod(file.get(), mode) != 0 || fsync(file.get()) != 0 || !file.close()) {
    return unsafe(fmt::format("{} could not be written", target.filename().string()));
  }
  return {};
}

Result<void> unpack_into(const fs::path& archive_path, const fs::path& staging) {
  auto loaded = load_libarchive();
  if (!loaded) return std::move(loaded).take_error();
  const Libarchive& libarchive = **loaded;
  ArchiveReader reader = make_tar_gz_reader(libarchive);
  if (!reader) return fail("The update archive could not be read.");
  // Reads the archive in blocks of 65,536 bytes.
  if (libarchive.read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return unsafe(fmt::format("it is not a .tar.gz archive ({})", libarchive.error_string(reader.get())));
  }
  bool any_entry = false;
  while (true) {
    archive_entry* entry = nullptr;
    int status = libarchive.read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return unsafe(fmt::format("the archive is damaged ({})", libarchive.error_string(reader.get())));
    auto relative = safe_relative_path(libarchive.entry_pathname(entry));
    if (!relative) return std::move(relative).take_error();
    const std::string shown = relative->string();
    // A link could lead a later entry's path out of the staging folder, so both kinds are refused
    // before anything is created for the entry.
    if (libarchive.entry_hardlink(entry) || libarchive.entry_symlink(entry)) {
      return unsafe(fmt::format("the entry {} is a link", shown));
    }
    const auto type = libarchive.entry_filetype(entry);
    const mode_t mode = libarchive.entry_perm(entry) & 0777;  // no set-user-id, set-group-id or sticky bit
    if (relative->empty()) {
      if (type == AE_IFDIR) continue;  // the top level itself
      return unsafe("an entry has no name");
    }
    const fs::path target = staging / *relative;
    std::error_code error;
    // An archive may list a file before its folders, or leave them out.
    fs::create_directories(target.parent_path(), error);
    if (error) return unsafe(fmt::format("the folder for {} could not be made", shown));
    if (type == AE_IFDIR) {
      // The owner's rights are added so that later entries can be written inside: 0555 becomes
      // 0755. EEXIST is accepted because the folder may have been made above for an earlier entry.
      if (::mkdir(target.c_str(), mode | S_IRWXU) != 0 && errno != EEXIST) {
        return unsafe(fmt::format("the folder {} could not be made", shown));
      }
      // symlink_status does not follow links, so this proves that the existing name is a real
      // folder and not a file unpacked earlier.
      if (!fs::is_directory(fs::symlink_status(target))) return unsafe(fmt::format("the entry {} appears twice", shown));
    } else if (type == AE_IFREG) {
      if (fs::exists(fs::symlink_status(target))) return unsafe(fmt::format("the entry {} appears twice", shown));
      QB_TRY(write_entry_data(libarchive, reader.get(), target, mode));
    } else {
      return unsafe(fmt::format("the entry {} is neither a file nor a folder", shown));
    }
    // The top-level entry skips this line, so an archive holding nothing else counts as empty.
    any_entry = true;
  }
  if (!any_entry) return unsafe("it is empty");
  return {};
}

bool folder_writable(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

// install_dir must not end in a slash: filename() would then be empty and parent_path() would be
// the folder itself.
Result<void> install_update_archive(const fs::path& archive, const fs::path& install_dir) {
  // CMakeCache.txt marks a CMake build tree, which an update must not replace.
  if (fs::exists(install_dir / "CMakeCache.txt")) return fail(kUpdateFromBuildFolder);
  const fs::path parent = install_dir.parent_path();
  // The renames change entries in the parent, and deleting the old version changes the install
  // folder, so both need write and search permission.
  if (!folder_writable(install_dir) || !folder_writable(parent)) return fail(kUpdateFolderNotWritable);
  const std::string name = install_dir.filename().string();

  // Staging beside the install folder keeps both on the same file system in the usual case; rename
  // cannot move a folder across file systems.
  auto staging_path = make_private_folder(parent, "." + name + ".update-");
  if (!staging_path) return std::move(staging_path).take_error();
  OwnedFolder staging(*staging_path);
  QB_TRY(unpack_into(archive, staging.path()));
  // The install folder keeps its usual permissions rather than mkdtemp's private ones.
  std::error_code error;
  fs::permissions(staging.path(), fs::status(install_dir).permissions(), error);

  // For /opt/app and staging folder /opt/.app.update-Ab12Cd, the old version goes to
  // /opt/.app.update-Ab12Cd.previous. The random part keeps the name apart from other runs.
  const fs::path previous = staging.path().string() + ".previous";
  // rename cannot replace a folder that has contents, so the old version has to move aside first.
  if (::rename(install_dir.c_str(), previous.c_str()) != 0) {
    return fail(fmt::format("The update could not replace the install folder ({}).", std::strerror(errno)));
  }
  if (::rename(staging.path().c_str(), install_dir.c_str()) != 0) {
    // Saved now because the rename that puts the old folder back may overwrite errno.
    const int reason = errno;
    if (::rename(previous.c_str(), install_dir.c_str()) != 0) {
      log::error(kLogTarget, "The previous install folder could not be put back; it is at {}", previous.string());
    }
    return fail(fmt::format("The update could not replace the install folder ({}).", std::strerror(reason)));
  }
  // The staged folder is now the install folder, so the guard's duty to remove it ends.
  staging.keep();
  // The new version is already in place, so failing to delete the old one is logged and the
  // installation still succeeds.
  fs::remove_all(previous, error);
  if (error) log::warn(kLogTarget, "The previous install folder {} could not be removed: {}", previous.string(), error.message());
  log::info(kLogTarget, "Installed the update into {}", install_dir.string());
  return {};
}

}  // namespace qb
