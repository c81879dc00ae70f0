// Minisign verification of downloaded updates, with keys and signatures made by the test.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/modules/updater/minisign.hpp"
#include "support/update_signing.hpp"

namespace qb {
namespace {

using testing::SignatureOptions;
using testing::UpdateSigningKey;

const std::string kData = "the exact bytes of a downloaded update\n";

SignatureOptions with_algorithm(const char* algorithm) {
  SignatureOptions options;
  options.algorithm = algorithm;
  return options;
}

// The signature still covers the default comment; only the text written into the file changes.
SignatureOptions showing_comment(const char* comment) {
  SignatureOptions options;
  options.shown_trusted_comment = comment;
  return options;
}

SignatureOptions with_broken_global_signature() {
  SignatureOptions options;
  options.corrupt_global_signature = true;
  return options;
}

// Each algorithm gets its own signature of the same bytes, checked with one parsed key. Success
// yields the trusted comment itself, here the default from SignatureOptions.
TEST(UpdateSignatures, AcceptBothAlgorithmsAndAnswerTheTrustedComment) {
  UpdateSigningKey signer;
  auto key = parse_minisign_public_key(signer.public_key_file_base64());
  ASSERT_TRUE(key) << key.error();
  for (const char* algorithm : {"Ed", "ED"}) {
    auto verified = verify_minisign(kData, signer.sign(kData, with_algorithm(algorithm)), *key);
    ASSERT_TRUE(verified) << algorithm << ": " << verified.error();
    EXPECT_EQ(*verified, "timestamp:1700000000\tfile:update.tar.gz");
  }
}

// One refusal: `signature` produces the signature file, `data` is what the verifier is given, and
// `sentence` is the exact error expected. The data may differ from what was signed, which is how
// altered downloads are modelled.
struct RefusalCase {
  const char* name;
  std::function<std::string(const UpdateSigningKey& signer, const UpdateSigningKey& stranger)> signature;
  std::string data = kData;
  const char* sentence;
};

class UpdateSignatureRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Both key pairs are made afresh for each case, so a case holds a function instead of a finished
// signature. Verification uses the signer's public key throughout; the stranger only supplies
// signatures from a key the verifier does not know.
TEST_P(UpdateSignatureRefusals, RefuseWithTheSentence) {
  UpdateSigningKey signer;
  UpdateSigningKey stranger;
  auto key = parse_minisign_public_key(signer.public_key_file_base64());
  ASSERT_TRUE(key);
  auto verified = verify_minisign(GetParam().data, GetParam().signature(signer, stranger), *key);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), GetParam().sentence);
}

// Damages the signature but leaves the algorithm and key id at the front of the line intact, so
// the refusal must come from the signature check and not from the key comparison. Two Base64
// layers are undone and restored: the whole file, and the line inside it.
std::string flip_one_signature_byte(const UpdateSigningKey& signer) {
  auto file = *decode_base64(signer.sign(kData));
  // The second line holds the algorithm, the key id and the signature; change its last byte.
  const auto line_end = file.find('\n', file.find('\n') + 1);
  // The length leaves out both line breaks: with them at positions 1 and 4, it is 4 - 1 - 1 = 2
  // characters, starting at position 2.
  auto line = *decode_base64(file.substr(file.find('\n') + 1, line_end - file.find('\n') - 1));
  // Flipping one bit always changes the byte and keeps the length, so the line still has its
  // proper size.
  line.back() ^= 0x01;
  // The first piece keeps its closing line break and the last piece begins with one, so the file's
  // line structure is unchanged.
  return testing::base64(file.substr(0, file.find('\n') + 1) + testing::base64(line) + file.substr(line_end));
}

// The expected sentences separate three outcomes: a signature that does not fit the data or cannot
// be read, a different signing key, and a trusted comment that its own signature does not cover.
INSTANTIATE_TEST_SUITE_P(
    Tampering, UpdateSignatureRefusals,
    ::testing::Values(
        RefusalCase{"altered_bytes", [](auto& s, auto&) { return s.sign(kData); }, kData + "x",
                    "The update's signature is not valid."},
        RefusalCase{"altered_bytes_raw_algorithm", [](auto& s, auto&) { return s.sign(kData, with_algorithm("Ed")); },
                    "another update", "The update's signature is not valid."},
        RefusalCase{"other_key", [](auto&, auto& stranger) { return stranger.sign(kData); }, kData,
                    "The update is signed with another key."},
        RefusalCase{"altered_trusted_comment",
                    [](auto& s, auto&) {
                      // Only the file name differs from the signed comment. The signature over the
                      // data remains valid, so this case reaches the comment check.
                      return s.sign(kData, showing_comment("timestamp:1700000000\tfile:other.tar.gz"));
                    },
                    kData, "The update's trusted comment does not match its signature."},
        RefusalCase{"broken_global_signature",
                    [](auto& s, auto&) { return s.sign(kData, with_broken_global_signature()); }, kData,
                    "The update's trusted comment does not match its signature."},
        RefusalCase{"unknown_algorithm", [](auto& s, auto&) { return s.sign(kData, with_algorithm("Xx")); }, kData,
                    "The update's signature is not valid."},
        RefusalCase{"flipped_signature_byte", [](auto& s, auto&) { return flip_one_signature_byte(s); }, kData,
                    "The update's signature is not valid."},
        RefusalCase{"not_a_signature", [](auto&, auto&) { return std::string("bm90IGEgc2lnbmF0dXJl"); }, kData,
                    "The update's signature is not valid."},
        RefusalCase{"empty", [](auto&, auto&) { return std::string(); }, kData, "The update's signature is not valid."}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused key must come back as an error result. The input is printed on failure to show which
// text was accepted.
TEST(UpdateKeys, RefuseTextThatIsNoPublicKey) {
  for (const char* text : {"", "not base64 at all!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKCg=="}) {
    EXPECT_FALSE(parse_minisign_public_key(text)) << text;
  }
}

}  // namespace
}  // namespace qb
