#pragma once
// The only names under which the interface may keep a credential.

#include <string_view>

#include "base/result.hpp"

namespace qb::auth {

// Accepts, byte for byte, "oauth-transaction", "service-session-token" and
// "service-session-token:" followed by a profile identifier: 36 characters, hyphens at positions
// 9, 14, 19 and 24 (from 1), hexadecimal digits (either case) everywhere else. Anything else is
// "Unsupported authentication credential".
Result<void> validate_auth_credential_name(std::string_view name);

}  // namespace qb::auth
