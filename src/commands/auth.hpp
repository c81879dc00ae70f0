#pragma once
// Commands that keep the interface's credentials in the desktop's credential store.

#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb::commands {

// The stored value under `name`, or none.
Result<std::optional<std::string>> read_auth_credential(AppHandle& app, const std::string& name);
Result<void> write_auth_credential(AppHandle& app, const std::string& name, const std::string& value);
Result<void> delete_auth_credential(AppHandle& app, const std::string& name);

}  // namespace qb::commands
