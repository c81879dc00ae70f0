#pragma once
// Hides secrets in log text before it is written anywhere: bearer tokens, secret-looking JSON
// members and key-value pairs, secret URL query parameters, PEM private-key blocks, URL
// passwords, basic credentials, secret members of escaped JSON and JSON Web Tokens.

#include <string>
#include <string_view>

namespace qb::ui_logger {

// Applies, in this order, each replacing every non-overlapping match of the previous output:
//  1. "Bearer <token>"                       -> "Bearer [REDACTED]"
//  2. <key word>: <value> (key bare or quoted, or a quoted key ending in a key word)
//                                            -> <key>:"[REDACTED]"
//  3. <key word><sep><value>, sep ':' or '=' -> <key word><sep>[REDACTED]
//  4. ?code=… &state=… and other secret query parameters -> the name, '=' and [REDACTED]
//  5. a PEM private-key block                -> "[REDACTED PRIVATE KEY]"
//  6. scheme://user:<password>@              -> scheme://user:[REDACTED]@
//  7. "Basic <credential>", also after an authorization key rules 2 and 3 hid
//                                            -> "Basic [REDACTED]"
//  8. <key word>\": <value> inside escaped JSON -> <key word>\":\"[REDACTED]\"
//  9. eyJ….….… (a JSON Web Token)              -> "[REDACTED JWT]"
// Thread-safe; the patterns are compiled once, on first use.
std::string redact_sensitive_text(std::string_view text);

}  // namespace qb::ui_logger
