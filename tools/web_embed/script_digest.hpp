#pragma once
// Content-security-policy hash sources for scripts.

#include <string>
#include <string_view>

namespace qb::tools {

// "'sha256-<Base64 of the SHA-256 digest of script>'", ready for a script-src source list.
std::string script_hash_source(std::string_view script);

}  // namespace qb::tools
