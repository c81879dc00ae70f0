#pragma once
// The interface's credentials: kept in the desktop's secure store, with the plain-text file of
// earlier installations still read and emptied as names are written or deleted. Nothing is held
// in memory between calls. Values never reach a log line or an error sentence.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb::auth {

// The secure store's value, else the legacy file's, else none. `app_data_dir` is consulted only
// when the secure store has no entry.
Result<std::optional<std::string>> read_auth_credential(const Result<std::filesystem::path>& app_data_dir,
                                                        std::string_view name);

// Keeps `value` in the secure store; a copy left in the legacy file is removed from it.
Result<void> write_auth_credential(const Result<std::filesystem::path>& app_data_dir, std::string_view name,
                                   std::string_view value);

// Forgets `name` in the secure store and the legacy file; a missing entry is no error.
Result<void> delete_auth_credential(const Result<std::filesystem::path>& app_data_dir, std::string_view name);

}  // namespace qb::auth
