/*
 * Checks credential names against two fixed names and one prefix that needs a well-formed
 * identifier after it.
 */
#include "auth/credential_name.hpp"

#include <cstddef>

namespace qb::auth {
namespace {

constexpr std::string_view kTransactionName = "oauth-transaction";
constexpr std::string_view kSessionTokenName = "service-session-token";
constexpr std::string_view kProfileSessionTokenPrefix = "service-session-token:";
// 32 hexadecimal digits and 4 hyphens.
constexpr std::size_t kProfileIdentifierLength = 36;

bool is_hex_digit(char character) {
  return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
         (character >= 'A' && character <= 'F');
}

bool is_profile_identifier(std::string_view text) {
  if (text.size() != kProfileIdentifierLength) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Indexes from 0, which cut the text into groups of 8, 4, 4, 4 and 12 digits.
    const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
    if (hyphen_place ? text[index] != '-' : !is_hex_digit(text[index])) return false;
  }
  return true;
}

}  // namespace

Result<void> validate_auth_credential_name(std::string_view name) {
  if (name == kTransactionName || name == kSessionTokenName) return {};
  // The prefix alone is not enough: it leaves an empty identifier, which fails the length test. A
  // full name has 22 + 36 = 58 characters.
  if (name.starts_with(kProfileSessionTokenPrefix) &&
      is_profile_identifier(name.substr(kProfileSessionTokenPrefix.size()))) {
    return {};
  }
  return fail("Unsupported authentication credential");
}

}  // namespace qb::auth
