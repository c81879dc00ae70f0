#pragma once
// The desktop's secure credential store: one entry per credential name, kept for this
// application by the user's keyring. Calls block until the store answers (main thread).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb::credential_store {

// The value kept under `name`, or none. The error is the store's own description.
Result<std::optional<std::string>> find_credential(std::string_view name);

// Keeps `value` (any bytes) under `name`, replacing an earlier value.
Result<void> store_credential(std::string_view name, std::string_view value);

// Forgets `name`; a name that was never kept is no error.
Result<void> erase_credential(std::string_view name);

}  // namespace qb::credential_store
