#include "service_manager/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace qb {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirectoryStream {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

bool is_directory_entry(int directory, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat metadata {};
  return ::fstatat(directory, entry.d_name, &metadata, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(metadata.st_mode);
}

bool is_dot_name(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Deletes every entry of `directory` that is not a directory, up to its first subdirectory,
// and answers that subdirectory's name; "" when the directory is now empty; none when something
// could not be read or deleted.
std::optional<std::string> delete_files_until_subdirectory(int directory) {
  // A description of its own, so every listing starts at the first entry.
  const int listing = ::openat(directory, ".", kDirectoryFlags);
  if (listing < 0) return std::nullopt;
  std::unique_ptr<DIR, DirectoryStream> stream(::fdopendir(listing));
  if (!stream) {
    ::close(listing);
    return std::nullopt;
  }
  while (const dirent* entry = ::readdir(stream.get())) {
    if (is_dot_name(entry->d_name)) continue;
    if (is_directory_entry(directory, *entry)) return std::string(entry->d_name);
    if (::unlinkat(directory, entry->d_name, 0) != 0) return std::nullopt;
  }
  return std::string();
}

// Empties the directory: goes down into one subdirectory at a time, keeping only the names of
// the way down, and back up through "..", deleting each directory once it is empty.
bool empty_directory(UniqueFd current) {
  std::vector<std::string> way_down;
  for (;;) {
    const auto subdirectory = delete_files_until_subdirectory(current.get());
    if (!subdirectory) return false;
    if (!subdirectory->empty()) {
      UniqueFd child(::openat(current.get(), subdirectory->c_str(), kDirectoryFlags));
      if (!child) return false;
      way_down.push_back(*subdirectory);
      current = std::move(child);
      continue;
    }
    if (way_down.empty()) return true;
    UniqueFd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent || ::unlinkat(parent.get(), way_down.back().c_str(), AT_REMOVEDIR) != 0) return false;
    way_down.pop_back();
    current = std::move(parent);
  }
}

}  // namespace

void remove_tree_quietly(const std::filesystem::path& path) {
  struct stat metadata {};
  if (::lstat(path.c_str(), &metadata) != 0) return;
  if (!S_ISDIR(metadata.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  UniqueFd root(::open(path.c_str(), kDirectoryFlags));
  if (root && empty_directory(std::move(root))) ::rmdir(path.c_str());
}

}  // namespace qb
