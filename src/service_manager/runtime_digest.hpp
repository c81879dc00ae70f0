#pragma once
// Checks a downloaded archive against the digest its release manifest names.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace qb {

// "Invalid SHA-256 checksum" for an expected text that is not 64 hexadecimal digits, the
// system's error when the file cannot be read, "SHA-256 checksum does not match the release
// manifest" for another digest (case is ignored).
Result<void> verify_file_sha256(const std::filesystem::path& path, std::string_view expected);

}  // namespace qb
