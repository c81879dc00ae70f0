/*
 * Replaces a file in one step: create opens a temporary file in the target's folder, write appends
 * to it, and finish flushes, closes and renames it. A non-empty `temporary_` means that this
 * object still has a file to remove, while a valid `fd_` means that it can still be written.
 */
#include "platform/modules/fs/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace qb {
namespace {

Error write_failure(const std::filesystem::path& target, int error) {
  return fail(fmt::format("{} could not be written: {}.", target.filename().string(), std::strerror(error)));
}

mode_t new_file_mode() {
  // umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Result<ReplacingFile> ReplacingFile::create(const std::filesystem::path& target) {
  // The same folder keeps both names on one file system, which rename needs. mkostemp overwrites
  // the six X characters in `name`, so the string must be modifiable and holds the real name
  // afterwards.
  std::string name = (target.parent_path() / fmt::format(".{}.partial-XXXXXX", target.filename().string())).string();
  UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return write_failure(target, errno);
  // mkostemp makes the file private; the finished file gets the usual mode of a new file.
  struct stat existing {};
  // An existing target passes on its permission bits, so a 0600 file stays private after it is
  // replaced.
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 0777) : new_file_mode();
  if (fchmod(fd.get(), mode) != 0) {
    // Saved first because unlink may change errno.
    const int error = errno;
    ::unlink(name.c_str());
    return write_failure(target, error);
  }
  return ReplacingFile(target, name, std::move(fd));
}

ReplacingFile::ReplacingFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

// The source's `temporary_` is emptied explicitly. If the path stayed behind, the source's
// destructor would delete the file that the new object is still writing.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})), fd_(std::move(other.fd_)) {}

ReplacingFile::~ReplacingFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<void> ReplacingFile::write(std::string_view bytes) {
  if (!fd_) return fail(fmt::format("{} is already complete.", target_.filename().string()));
  while (!bytes.empty()) {
    // The system may accept only part of the data: if 4 of 10 bytes are taken, the loop goes on
    // with the other 6. An interrupted call is repeated.
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return write_failure(target_, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Result<void> ReplacingFile::finish() {
  if (!fd_) return fail(fmt::format("{} is already complete.", target_.filename().string()));
  // The order matters: the data must reach the disk and close without an error before the rename,
  // or a crash could leave the target's name on incomplete content.
  if (fsync(fd_.get()) != 0) return write_failure(target_, errno);
  if (!fd_.close()) return write_failure(target_, errno);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return write_failure(target_, errno);
  // The temporary name no longer exists after the rename, and clearing it leaves the destructor
  // nothing to remove.
  temporary_.clear();
  return {};
}

}  // namespace qb
