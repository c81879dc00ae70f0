#pragma once
// Checking an address against a scope's URL patterns.
//
// A pattern is matched against the parsed address, never as text: "scheme://host:port/path" with
// `*` as the host (any host, any port), `*` as the port (any port) and `*` in the path (any run
// of characters); a named host without a port admits only the scheme's default port. A pattern
// without "//" ("mailto:*") matches the text after the scheme. Scheme and host compare without
// regard to case; an address with user information never matches.

#include <string_view>

#include "base/result.hpp"
#include "platform/shell/permission_tables.hpp"

namespace qb {

bool url_matches_pattern(std::string_view url, std::string_view pattern);

// True when the address matches an allow pattern and no deny pattern.
bool url_in_scope(std::string_view url, const UrlScope& scope);

// The same as a Result, with the sentence a page sees when the address is outside the scope.
Result<void> check_url_in_scope(std::string_view url, const UrlScope& scope);

}  // namespace qb
