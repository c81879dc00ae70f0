#pragma once
// The release-version grammar shared by the runtime store, the release feeds and the client:
// MAJOR.MINOR.PATCH of ASCII digits, optionally followed by "-rc." and a candidate number.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qb {

struct ReleaseNumbers {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::optional<std::uint64_t> release_candidate;
};

bool is_release_version(std::string_view text);
// The numbers of a version; none when a part is empty, not numeric or too large for 64 bits.
std::optional<ReleaseNumbers> parse_version(std::string_view text);
// Numbers first; a final release orders after every candidate of the same numbers. None when
// either side cannot be read.
std::optional<std::strong_ordering> compare_release_versions(std::string_view a, std::string_view b);

}  // namespace qb
