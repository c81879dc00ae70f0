/*
 * Checks, reads and orders version strings. Text is first split at the candidate marker, then the
 * core is split at its dots, and both steps yield views into the caller's text. The shape check
 * looks at digits alone, while reading also converts them, and comparison works on the numbers
 * read.
 */
#include "base/release_version.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace qb {
namespace {

constexpr std::string_view kCandidateMarker = "-rc.";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct VersionParts {
  std::string_view core;
  std::optional<std::string_view> candidate;
};

// Splits at the first marker: "1.2.3-rc.4" gives "1.2.3" and "4". A marker with nothing after it
// gives an empty candidate, not an absent one, so the callers reject it.
VersionParts split_candidate(std::string_view text) {
  const auto marker = text.find(kCandidateMarker);
  if (marker == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, marker), text.substr(marker + kCandidateMarker.size())};
}

// Empty parts are kept, so "1..3" yields "1", "" and "3" and fails the digit check later.
std::vector<std::string_view> split_core(std::string_view core) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = core.find('.');
    parts.push_back(core.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    core.remove_prefix(dot + 1);
  }
}

std::optional<std::uint64_t> read_number(std::string_view text) {
  // Ensures at least one digit and no sign; a number beyond 64 bits is caught by the conversion
  // error below.
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Does not limit the size of the numbers, so text accepted here can still be unreadable for
// parse_version.
bool is_release_version(std::string_view text) {
  const auto parts = split_candidate(text);
  if (parts.candidate && !all_digits(*parts.candidate)) return false;
  const auto core = split_core(parts.core);
  return core.size() == 3 && std::all_of(core.begin(), core.end(), all_digits);
}

std::optional<ReleaseNumbers> parse_version(std::string_view text) {
  const auto parts = split_candidate(text);
  ReleaseNumbers numbers;
  if (parts.candidate) {
    numbers.release_candidate = read_number(*parts.candidate);
    if (!numbers.release_candidate) return std::nullopt;
  }
  const auto core = split_core(parts.core);
  if (core.size() < 3) return std::nullopt;
  const auto major = read_number(core[0]);
  const auto minor = read_number(core[1]);
  const auto patch = read_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  numbers.major = *major;
  numbers.minor = *minor;
  numbers.patch = *patch;
  return numbers;
}

std::optional<std::strong_ordering> compare_release_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  const auto right = parse_version(b);
  if (!left || !right) return std::nullopt;
  if (auto order = left->major <=> right->major; order != 0) return order;
  if (auto order = left->minor <=> right->minor; order != 0) return order;
  if (auto order = left->patch <=> right->patch; order != 0) return order;
  // With equal numbers, a missing candidate means the final release and ranks highest. Candidates
  // compare as numbers, so 1.2.0-rc.2 < 1.2.0-rc.10 < 1.2.0.
  if (!left->release_candidate && !right->release_candidate) return std::strong_ordering::equal;
  if (!left->release_candidate) return std::strong_ordering::greater;
  if (!right->release_candidate) return std::strong_ordering::less;
  return *left->release_candidate <=> *right->release_candidate;
}

}  // namespace qb
