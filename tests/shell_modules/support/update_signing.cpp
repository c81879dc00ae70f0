/*
 * Makes minisign-style key and signature files with libsodium. The constructor draws a key pair
 * and a random key id, and both kinds of file carry that id. Each file is built as text with its
 * binary parts in Base64, then encoded as a whole once more.
 */
#include "support/update_signing.hpp"

#include <sodium.h>

#include <stdexcept>

namespace qb::testing {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length macro counts the zero: 3 bytes give 4 characters plus 1, so 5 shrinks to 4.
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

UpdateSigningKey::UpdateSigningKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string UpdateSigningKey::public_key_file_base64() const {
  // The encoded key holds 2 + 8 + 32 = 42 bytes: mark, key id, public key.
  std::string key = "Ed";
  key.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  key.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  return base64("untrusted comment: minisign public key for tests\n" + base64(key) + "\n");
}

std::string UpdateSigningKey::sign(std::string_view data, const SignatureOptions& options) const {
  std::string message(data);
  // Only "ED" replaces the data by its 64-byte digest. Any other text signs the data itself and is
  // still written into the signature line.
  if (options.algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key_.data());
  std::string line = options.algorithm;
  line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  line.append(reinterpret_cast<const char*>(signature), sizeof signature);

  // The second signature covers the first one followed by the trusted comment, which ties the
  // comment to this signature.
  std::string global_message(reinterpret_cast<const char*>(signature), sizeof signature);
  global_message += options.trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key_.data());
  // One flipped bit spoils only this signature; the one over the data still verifies.
  if (options.corrupt_global_signature) global[0] ^= 0x01;

  const std::string& shown = options.shown_trusted_comment.empty() ? options.trusted_comment : options.shown_trusted_comment;
  return base64("untrusted comment: signature from a test key\n" + base64(line) + "\ntrusted comment: " + shown + "\n" +
                base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
}

}  // namespace qb::testing
