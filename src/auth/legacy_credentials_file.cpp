/*
 * Loads the plain-text credential file into a map and writes it back, or deletes it, when a name
 * is dropped. Reading tells apart a missing file, an unreadable one and one with unusable content,
 * and the last is flagged so that removal leaves it alone. Rewriting goes through `TemporaryFile`,
 * whose steps have a fixed order: create, write and flush, then rename. Until the rename succeeds,
 * its destructor deletes the temporary file, so early returns need no clean-up.
 */
#include "auth/legacy_credentials_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/unique_fd.hpp"

namespace qb::auth {
namespace {

constexpr std::string_view kLogTarget = "app_lib::auth_credentials";
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string reason(int error_number) { return std::generic_category().message(error_number); }

Error read_failure(const std::filesystem::path& path, int error_number) {
  return fail(fmt::format("Unable to read the credential file {}: {}", path.string(), reason(error_number)));
}

Error write_failure(std::string_view what, const std::filesystem::path& path, int error_number) {
  return fail(fmt::format("Unable to {} {}: {}", what, path.string(), reason(error_number)));
}

void warn_once_about_ignored_file(const std::filesystem::path& path) {
  static std::atomic_flag warned = ATOMIC_FLAG_INIT;
  // Sets the flag and returns its former value in one step, so of several threads arriving
  // together just one logs.
  if (warned.test_and_set()) return;
  // The path only: the content may hold secrets.
  log::warn(kLogTarget, "Ignoring the credential file {}: it does not hold a JSON object of strings", path.string());
}

std::optional<CredentialMap> parse_credentials(const std::string& text) {
  // With exceptions off, malformed or empty text yields a discarded value. That is not an object,
  // so it takes the same way out as valid JSON of another kind.
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  CredentialMap credentials;
  for (const auto& [name, value] : document.items()) {
    // One wrong member rejects the whole file: `{"a":"x","b":1}` gives no credentials at all, not
    // just `a`.
    if (!value.is_string()) return std::nullopt;
    credentials.insert_or_assign(name, value.get<std::string>());
  }
  return credentials;
}

Result<void> ensure_private_directory(const std::filesystem::path& directory) {
  std::error_code error;
  // Parents get the default permissions; only the last folder is made private.
  std::filesystem::create_directories(directory.parent_path(), error);
  if (error) return write_failure("create", directory.parent_path(), error.value());
  if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return write_failure("create", directory, errno);
  }
  // Needed even after `mkdir`, whose mode is reduced by the umask and which leaves an existing
  // folder's mode unchanged.
  if (::chmod(directory.c_str(), kDirectoryMode) != 0) return write_failure("set the mode of", directory, errno);
  return {};
}

// A file beside the target that is removed again unless it was renamed into place.
class TemporaryFile {
 public:
  static Result<TemporaryFile> create_beside(const std::filesystem::path& target) {
    // In the target's own folder, because `rename` cannot cross file systems. `mkostemp` replaces
    // the six X characters in place, so `name` then holds the real path.
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file exclusively, readable and writable by the owner only.
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return write_failure("create a file in", target.parent_path(), errno);
    return TemporaryFile(std::move(name), std::move(fd));
  }

  // Marks the source as renamed, so that its destructor does not delete the file the new object
  // now owns.
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::move(other.fd_)), renamed_(std::exchange(other.renamed_, true)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }

  Result<void> write_all(std::string_view content) {
    if (::fchmod(fd_.get(), kFileMode) != 0) return write_failure("set the mode of", path_, errno);
    while (!content.empty()) {
      const ssize_t written = ::write(fd_.get(), content.data(), content.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return write_failure("write", path_, errno);
      }
      // `write` may take only part: after 4 of 10 bytes, the loop goes on with the remaining 6.
      content.remove_prefix(static_cast<std::size_t>(written));
    }
    // Flushed before the rename; otherwise a crash could leave the target's name on incomplete
    // content.
    if (::fsync(fd_.get()) != 0) return write_failure("flush", path_, errno);
    // Closed by hand because some file systems report a failed write only at this point, and a
    // destructor could not pass that on.
    if (!fd_.close()) return write_failure("write", path_, errno);
    return {};
  }

  Result<void> rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return write_failure("replace", target, errno);
    renamed_ = true;
    return {};
  }

 private:
  TemporaryFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
  bool renamed_ = false;
};

}  // namespace

std::filesystem::path auth_credentials_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "auth" / "auth-credentials.json";
}

Result<LegacyCredentials> read_auth_credentials(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return LegacyCredentials{};
    return read_failure(path, errno);
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t size = ::read(fd.get(), buffer, sizeof buffer);
    if (size < 0) {
      // A signal interrupted the call before any data arrived, so the read is simply repeated.
      if (errno == EINTR) continue;
      return read_failure(path, errno);
    }
    if (size == 0) break;
    text.append(buffer, static_cast<std::size_t>(size));
  }
  auto credentials = parse_credentials(text);
  if (!credentials) {
    warn_once_about_ignored_file(path);
    return LegacyCredentials{.entries = {}, .content_ignored = true};
  }
  return LegacyCredentials{.entries = std::move(*credentials), .content_ignored = false};
}

Result<void> write_auth_credentials(const std::filesystem::path& path, const CredentialMap& credentials) {
  QB_TRY(ensure_private_directory(path.parent_path()));
  // The `replace` handler turns invalid UTF-8 into the replacement character, where the default
  // would throw.
  const std::string content =
      nlohmann::json(credentials).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto file = TemporaryFile::create_beside(path);
  if (!file) return std::move(file).take_error();
  QB_TRY(file->write_all(content));
  return file->rename_to(path);
}

// Works on the entries the caller has already read and does not read the file again.
Result<void> remove_auth_credential_from_file(const std::filesystem::path& path, LegacyCredentials legacy,
                                              std::string_view name) {
  if (legacy.content_ignored) return {};
  // Looked up by `string_view` without building a string, which the map's `std::less<>` allows.
  if (auto member = legacy.entries.find(name); member != legacy.entries.end()) legacy.entries.erase(member);
  if (!legacy.entries.empty()) return write_auth_credentials(path, legacy.entries);

  if (::unlink(path.c_str()) != 0) {
    // Already gone is the wanted result, though the folder is then not looked at.
    if (errno == ENOENT) return {};
    return write_failure("delete", path, errno);
  }
  const std::filesystem::path directory = path.parent_path();
  // `rmdir` refuses a folder that still holds something, reported as either of the last two codes,
  // so other files in it survive and the removal still counts as done.
  if (::rmdir(directory.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
    return write_failure("delete", directory, errno);
  }
  return {};
}

}  // namespace qb::auth
