#pragma once
// A minisign key pair made for one test, and the signatures it writes (also wrong ones).

#include <array>
#include <string>
#include <string_view>

namespace qb::testing {

struct SignatureOptions {
  std::string algorithm = "ED";  // "Ed" signs the bytes, "ED" their BLAKE2b-512 digest
  std::string trusted_comment = "timestamp:1700000000\tfile:update.tar.gz";
  std::string shown_trusted_comment;  // when set, written instead of the signed comment
  bool corrupt_global_signature = false;
};

class UpdateSigningKey {
 public:
  UpdateSigningKey();
  // The Base64 text of the public-key file, as the configuration carries it.
  std::string public_key_file_base64() const;
  // The Base64 text of a signature file for `data`.
  std::string sign(std::string_view data, const SignatureOptions& options = {}) const;

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 32> public_key_{};
  std::array<unsigned char, 64> secret_key_{};
};

std::string base64(std::string_view bytes);

}  // namespace qb::testing
