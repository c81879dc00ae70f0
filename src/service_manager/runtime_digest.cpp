/*
 * Computes the SHA-256 digest of a file in fixed-size blocks and compares its hexadecimal form
 * with an expected text. The expected text is checked for its form before the file is opened, so a
 * malformed one is reported as such even when the file is missing. The descriptor and the digest
 * context are owned by local objects, so each early return releases them.
 */
#include "service_manager/runtime_digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "service_manager/runtime_manifest.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

constexpr std::size_t kDigestBlock = 64 * 1024;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, independent of the locale, so "AB09" equals "ab09". Texts of different length
// differ at once, which also keeps the index within both.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<void> verify_file_sha256(const std::filesystem::path& path, std::string_view expected) {
  if (!is_sha256_hex(expected)) return fail("Invalid SHA-256 checksum");
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return system_error(errno);

  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return fail("Unable to start the SHA-256 digest");
  }
  std::array<unsigned char, kDigestBlock> block;
  for (;;) {
    const ssize_t count = ::read(file.get(), block.data(), block.size());
    if (count == 0) break;
    if (count < 0) {
      // A read interrupted by a signal has delivered nothing, so it is repeated without touching
      // the digest.
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);

  std::string actual;
  // Two digits per byte keep leading zeros: 0x0a becomes "0a". The 32 bytes of SHA-256 thus give
  // the 64 characters that the expected text was checked to have.
  for (unsigned int i = 0; i < length; ++i) actual += fmt::format("{:02x}", digest[i]);
  if (!equal_ignoring_ascii_case(actual, expected)) return fail("SHA-256 checksum does not match the release manifest");
  return {};
}

}  // namespace qb
