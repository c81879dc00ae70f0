/*
 * Hashes a script's exact bytes with SHA-256 and wraps the Base64 text in the quoted form that a
 * policy expects.
 */
#include "web_embed/script_digest.hpp"

#include <sodium.h>

#include <array>

namespace qb::tools {

std::string script_hash_source(std::string_view script) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The length includes the closing NUL: 44 characters plus one.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> base64{};
  sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64.data()) + "'";
}

}  // namespace qb::tools
