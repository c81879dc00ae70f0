/*
 * Builds one log line and appends it to the day file, opening and closing that file for each
 * record. The directory is prepared first, then the line is formatted, then written through a
 * descriptor whose mode is set before any byte goes out. Nothing is kept between calls, and a
 * failing step ends the record with its error.
 */
#include "ui_logger/ui_log_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "ui_logger/redaction.hpp"
#include "ui_logger/valid_utf8.hpp"

namespace qb::ui_logger {
namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

Error system_failure(std::string_view operation, const std::filesystem::path& path, int error_number) {
  return fail(fmt::format("{} {}: {}", operation, path.string(), std::generic_category().message(error_number)));
}

// Missing parents get the default permissions; only the last component is made private.
Result<void> ensure_private_directory(const std::filesystem::path& directory) {
  std::error_code error;
  if (directory.has_parent_path()) {
    std::filesystem::create_directories(directory.parent_path(), error);
    if (error) return fail(fmt::format("create {}: {}", directory.parent_path().string(), error.message()));
  }
  // EEXIST is success here, so two writers creating the directory at once both go on.
  if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return system_failure("create", directory, errno);
  }
  // Needed after either outcome of mkdir: a directory found with 0755 becomes 0700, and a new one
  // does not depend on the umask.
  if (::chmod(directory.c_str(), kDirectoryMode) != 0) return system_failure("set the mode of", directory, errno);
  return {};
}

Result<void> append_line(const std::filesystem::path& file, std::string_view line) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd) return system_failure("open", file, errno);
  // The mode given to open applies only when it creates the file, so an existing one is set here.
  if (::fchmod(fd.get(), kFileMode) != 0) return system_failure("set the mode of", file, errno);
  // One write for the whole line: appends of other threads and processes land before or after
  // it, never inside. Only a short write (a full disk) continues in a second one.
  while (!line.empty()) {
    const ssize_t written = ::write(fd.get(), line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure("write", file, errno);
    }
    // If 60 of 100 bytes were written, the next round writes the remaining 40.
    line.remove_prefix(static_cast<std::size_t>(written));
  }
  // Closed by hand rather than by the destructor, so that a failing close reaches the caller.
  if (!fd.close()) return system_failure("close", file, errno);
  return {};
}

}  // namespace

std::string ui_log_line(std::string_view time_stamp, log::Level level, std::string_view target,
                        std::string_view message) {
  // Invalid bytes are replaced before redaction, which therefore works on well-formed text.
  return fmt::format("[{}] {} [{}] {}\n", time_stamp, log::level_name(level), replace_invalid_utf8(target),
                     redact_sensitive_text(replace_invalid_utf8(message)));
}

Result<void> write_ui_log_record(const std::filesystem::path& directory, const LocalDate& date,
                                 std::string_view time_stamp, log::Level level, std::string_view target,
                                 std::string_view message) {
  QB_TRY(ensure_private_directory(directory));
  return append_line(directory / ui_log_file_name(date), ui_log_line(time_stamp, level, target, message));
}

}  // namespace qb::ui_logger
