/*
 * Pins down three views of a release version: whether a text fits the grammar, which numbers it
 * parses to, and how two texts compare. The grammar sets no limit on the size of a number, but
 * parsing needs each one to fit in 64 bits. A text can therefore be a valid version and still have
 * no parsed value and no order.
 */
#include "base/release_version.hpp"

#include <gtest/gtest.h>

namespace qb {
namespace {

struct GrammarCase {
  const char* text;
  bool is_version;
};

TEST(ReleaseVersions, GrammarAcceptsThreeNumericPartsAndAnOptionalCandidate) {
  for (const auto& test : {
           // Leading zeros and oversized numbers are accepted, as in 1.02.3 and
           // 99999999999999999999.0.0. The candidate suffix is exact: lower-case rc, a dot, then
           // digits, at most once. Surrounding spaces, a leading v and a sign are refused.
           GrammarCase{"1.2.3", true},           GrammarCase{"0.0.1-rc.83", true},
           GrammarCase{"10.0.0-rc.0", true},     GrammarCase{"1.02.3", true},
           GrammarCase{"99999999999999999999.0.0", true},
           GrammarCase{"1.2", false},            GrammarCase{"1.2.3.4", false},
           GrammarCase{"1.2.3-rc.", false},      GrammarCase{"1.2.3-rc.x", false},
           GrammarCase{"1..3", false},           GrammarCase{"legacy-embedded", false},
           GrammarCase{"1.2.3-RC.1", false},     GrammarCase{"v1.2.3", false},
           GrammarCase{" 1.2.3", false},         GrammarCase{"1.2.3 ", false},
           GrammarCase{"1.2.3-beta.1", false},   GrammarCase{"", false},
           GrammarCase{"1.2.3-rc.1-rc.2", false}, GrammarCase{"1.2.+3", false},
       }) {
    EXPECT_EQ(is_release_version(test.text), test.is_version) << test.text;
  }
}

TEST(ReleaseVersions, NumbersAreReadAsUnsigned64BitIntegers) {
  const auto candidate = parse_version("1.02.3-rc.07");
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->major, 1u);
  EXPECT_EQ(candidate->minor, 2u);
  EXPECT_EQ(candidate->patch, 3u);
  EXPECT_EQ(candidate->release_candidate, 7u);

  // This is 2^64 - 1, the largest value that fits. One more must fail to parse rather than wrap
  // round to 0.
  const auto largest = parse_version("18446744073709551615.0.0");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->major, 18446744073709551615u);
  EXPECT_FALSE(parse_version("18446744073709551616.0.0"));
  EXPECT_FALSE(parse_version("99999999999999999999.0.0"));
  EXPECT_FALSE(parse_version("legacy-embedded"));
  EXPECT_FALSE(parse_version("1.2.3-rc.x"));
  EXPECT_FALSE(parse_version("1.2"));
}

struct OrderCase {
  const char* a;
  const char* b;
  // Empty when the two texts cannot be ordered because one of them does not parse.
  std::optional<std::strong_ordering> order;
};

TEST(ReleaseVersions, OrderComparesNumbersThenPutsFinalReleasesAfterCandidates) {
  const auto less = std::strong_ordering::less;
  const auto equal = std::strong_ordering::equal;
  const auto greater = std::strong_ordering::greater;
  // Parts compare as numbers, not as text: rc.10 comes after rc.9 and 1.10.0 after 1.9.0, and 02
  // equals 2. A candidate ranks below its own final release but above the release before it, so
  // 1.2.3-rc.99 < 1.2.3 < 1.2.4-rc.1.
  for (const auto& test : {
           OrderCase{"1.2.3-rc.9", "1.2.3", less},
           OrderCase{"1.2.3", "1.2.4-rc.1", less},
           OrderCase{"1.2.3-rc.10", "1.2.3-rc.9", greater},
           OrderCase{"1.02.3", "1.2.3", equal},
           OrderCase{"1.2.3-rc.07", "1.2.3-rc.7", equal},
           OrderCase{"2.0.0", "1.99.99", greater},
           OrderCase{"1.10.0", "1.9.0", greater},
           OrderCase{"1.2.10", "1.2.9", greater},
           OrderCase{"1.2.3", "1.2.3-rc.99", greater},
           OrderCase{"99999999999999999999.0.0", "1.0.0", std::nullopt},
           OrderCase{"1.0.0", "legacy-embedded", std::nullopt},
       }) {
    EXPECT_EQ(compare_release_versions(test.a, test.b), test.order) << test.a << " vs " << test.b;
  }
}

}  // namespace
}  // namespace qb
