#pragma once
// Brotli compression of the stored files.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb::tools {

// One brotli stream of `data` at the highest quality; `text` tunes the encoder for UTF-8 text.
Result<std::string> brotli_compress(std::string_view data, bool text);

}  // namespace qb::tools
