#pragma once
// Minisign signatures checked with libsodium: the key id, the algorithm ("Ed" over the bytes,
// "ED" over their BLAKE2b-512 digest), the file signature and the global signature over the
// trusted comment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// `encoded` is the Base64 text of a minisign public-key file (comment line, then the key line),
// or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded);

// Checks `data` against `signature`, the Base64 text of a minisign signature file. The answer is
// the trusted comment.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature, const MinisignPublicKey& key);

// Base64 (standard alphabet, padding optional); none for any other character.
Result<std::string> decode_base64(std::string_view text);

}  // namespace qb
