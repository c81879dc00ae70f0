/*
 * Parses minisign public keys and verifies signature files with libsodium. Both entry points
 * unwrap their input with file_text, split it with lines_of and decode the binary lines with
 * decode_base64. verify_minisign first checks the layout and key id, then the signature over the
 * data, and last the global signature that ties the trusted comment to it. The comment is returned
 * after both signatures pass.
 */
#include "platform/modules/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qb {
namespace {

constexpr const char* kBadSignature = "The update's signature is not valid.";
constexpr const char* kTrustedPrefix = "trusted comment: ";

// sodium_init gives 0 on first success and 1 when already initialised, so both count as ready; the
// static keeps the result for later calls.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "a\nb\n" gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The decoded text of a Base64-encoded file, or the text itself when it is already the file.
std::string file_text(std::string_view encoded) {
  // A bare key line is valid Base64 too, so decoding alone does not prove a wrapped file; a line
  // break in the result is taken as the sign of one.
  auto decoded = decode_base64(encoded);
  if (decoded && decoded->find('\n') != std::string::npos) return *decoded;
  return std::string(encoded);
}

bool verify_detached(const unsigned char* signature, const unsigned char* message, std::size_t length,
                     const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return fail("The signature library could not start.");
  // Four characters carry three bytes, and the extra 3 cover an unpadded remainder: 56 characters
  // get 45 bytes of room and need at most 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  // Each libsodium variant accepts one padding style, so both are tried. With no end pointer
  // given, trailing characters make the decoding fail.
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, variant) == 0) {
      out.resize(length);
      return out;
    }
  }
  return fail("The text is not Base64.");
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded) {
  const std::string text = file_text(encoded);
  const auto lines = lines_of(text);
  auto key_line = std::find_if(lines.begin(), lines.end(),
                               [](std::string_view line) { return !line.empty() && !line.starts_with("untrusted comment:"); });
  if (key_line == lines.end()) return fail("The update key is not a minisign public key.");
  auto bytes = decode_base64(*key_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key.
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) {
    return fail("The update key is not a minisign public key.");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(std::string_view data, std::string_view signature, const MinisignPublicKey& key) {
  if (!sodium_ready()) return fail("The signature library could not start.");
  const std::string text = file_text(signature);
  const auto lines = lines_of(text);
  // The four lines are untrusted comment, file signature, trusted comment and global signature;
  // further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(kBadSignature);
  }
  auto file_signature = decode_base64(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, hence the offsets 2 and 10
  // below.
  if (!file_signature || file_signature->size() != 74) return fail(kBadSignature);
  const std::string_view algorithm(file_signature->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(kBadSignature);
  // The id is not secret; comparing it first gives a clearer error than a failed verification
  // would.
  if (std::memcmp(file_signature->data() + 2, key.key_id.data(), 8) != 0) {
    return fail("The update is signed with another key.");
  }
  const auto* signature_bytes = reinterpret_cast<const unsigned char*>(file_signature->data() + 10);

  bool valid = false;
  if (algorithm == "ED") {
    // The maximum size is 64 bytes, the BLAKE2b-512 digest that "ED" signatures cover.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    valid = verify_detached(signature_bytes, digest, sizeof digest, key);
  } else {
    valid = verify_detached(signature_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key);
  }
  if (!valid) return fail(kBadSignature);

  const std::string_view trusted_comment = lines[2].substr(std::strlen(kTrustedPrefix));
  auto global_signature = decode_base64(lines[3]);
  if (!global_signature || global_signature->size() != crypto_sign_BYTES) return fail(kBadSignature);
  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its prefix, so a comment cannot be moved to another signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature_bytes), crypto_sign_BYTES);
  signed_comment.append(trusted_comment);
  if (!verify_detached(reinterpret_cast<const unsigned char*>(global_signature->data()),
                       reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), key)) {
    return fail("The update's trusted comment does not match its signature.");
  }
  return std::string(trusted_comment);
}

}  // namespace qb
