/*
 * Reads, writes and deletes a named credential across two places, the secure store and the older
 * plain-text file. Each operation validates the name before touching either. Writing and deleting
 * load the file first, change the store next and clean the file last, so a failure on the way
 * never removes the file's copy early.
 */
#include "auth/auth_credentials.hpp"

#include "auth/credential_name.hpp"
#include "auth/legacy_credentials_file.hpp"
#include "platform/system/credential_store.hpp"

namespace qb::auth {
namespace {

struct LegacyFile {
  std::filesystem::path path;
  LegacyCredentials credentials;
};

Result<LegacyFile> read_legacy_file(const Result<std::filesystem::path>& app_data_dir) {
  // The directory arrives as a `Result`, so a failure to find it surfaces only in operations that
  // need the file.
  if (!app_data_dir) return fail(app_data_dir.error());
  std::filesystem::path path = auth_credentials_path(*app_data_dir);
  auto credentials = read_auth_credentials(path);
  if (!credentials) return std::move(credentials).take_error();
  return LegacyFile{std::move(path), std::move(credentials).value()};
}

}  // namespace

Result<std::optional<std::string>> read_auth_credential(const Result<std::filesystem::path>& app_data_dir,
                                                        std::string_view name) {
  QB_TRY(validate_auth_credential_name(name));
  auto stored = credential_store::find_credential(name);
  // Returns a store error as well as a found value. Only a successful lookup without an entry goes
  // on to the file.
  if (!stored || stored->has_value()) return stored;

  auto legacy = read_legacy_file(app_data_dir);
  if (!legacy) return std::move(legacy).take_error();
  const auto& entries = legacy->credentials.entries;
  if (auto member = entries.find(name); member != entries.end()) return std::optional<std::string>(member->second);
  return std::optional<std::string>();
}

Result<void> write_auth_credential(const Result<std::filesystem::path>& app_data_dir, std::string_view name,
                                   std::string_view value) {
  QB_TRY(validate_auth_credential_name(name));
  // Read before storing, so that an unreadable file fails the call while the store is still
  // unchanged.
  auto legacy = read_legacy_file(app_data_dir);
  if (!legacy) return std::move(legacy).take_error();
  QB_TRY(credential_store::store_credential(name, value));
  // No plain-text copy may outlive the write.
  if (legacy->credentials.entries.contains(name)) {
    return remove_auth_credential_from_file(legacy->path, std::move(legacy->credentials), name);
  }
  return {};
}

Result<void> delete_auth_credential(const Result<std::filesystem::path>& app_data_dir, std::string_view name) {
  QB_TRY(validate_auth_credential_name(name));
  auto legacy = read_legacy_file(app_data_dir);
  if (!legacy) return std::move(legacy).take_error();
  QB_TRY(credential_store::erase_credential(name));
  // Called even when the file lacks the name, unlike in a write.
  return remove_auth_credential_from_file(legacy->path, std::move(legacy->credentials), name);
}

}  // namespace qb::auth
