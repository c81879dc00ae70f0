#pragma once
// The plain-text credential file of earlier installations, `auth/auth-credentials.json` in the
// application data directory: one compact JSON object from credential names to values. It is
// only ever read and emptied; its last member takes the file and its folder with it.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb::auth {

using CredentialMap = std::map<std::string, std::string, std::less<>>;

struct LegacyCredentials {
  CredentialMap entries;
  // The file is not a JSON object of strings. It then counts as empty and is left as it is, so
  // that one damaged file cannot lock every credential out.
  bool content_ignored = false;
};

std::filesystem::path auth_credentials_path(const std::filesystem::path& app_data_dir);

// A missing file has no entries. A file that cannot be read gives the reason; one that does not
// hold a JSON object of strings is ignored, with one warning per process that names its path.
Result<LegacyCredentials> read_auth_credentials(const std::filesystem::path& path);

// Replaces the file with `credentials` as compact JSON. The folder is created 0700 (and
// tightened to it), the new content goes to a temporary file beside it, created exclusively with
// mode 0600, flushed to disk and renamed over the old one: the old file stays whole whatever
// fails, and no other user can read the values at any moment.
Result<void> write_auth_credentials(const std::filesystem::path& path, const CredentialMap& credentials);

// Drops `name` from the file: rewrites it while other members remain (also when `name` was not
// there), else deletes it and then its folder unless that holds something else. An ignored file
// is left untouched.
Result<void> remove_auth_credential_from_file(const std::filesystem::path& path, LegacyCredentials legacy,
                                              std::string_view name);

}  // namespace qb::auth
