#pragma once
// Log text is written and read as UTF-8 even when a component logged arbitrary bytes or a line
// was cut in the middle of a character: every ill-formed sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace qb::ui_logger {

// `text` with each maximal ill-formed subsequence replaced by one U+FFFD REPLACEMENT CHARACTER.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace qb::ui_logger
