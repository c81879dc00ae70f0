/*
 * Compresses a buffer in one call into a string allocated beforehand at the library's worst-case
 * size, and reports an encoder failure as an error.
 */
#include "web_embed/brotli_compress.hpp"

#include <brotli/encode.h>

#include <cstdint>

namespace qb::tools {

Result<std::string> brotli_compress(std::string_view data, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(16);
  std::size_t size = out.size();
  const auto mode = text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  // `size` goes in as the capacity of `out` and comes back as the number of bytes written.
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, data.size(),
                                        reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return fail("Brotli could not compress a stored file.");
  out.resize(size);
  return out;
}

}  // namespace qb::tools
