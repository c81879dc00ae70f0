/*
 * Runs one parameterised test over a table of names and checks the verdict of
 * validate_auth_credential_name on each. A refused name must also carry one fixed message. The
 * label in each row names the test in the report and is what a failure prints.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "auth/credential_name.hpp"

namespace qb::auth {
namespace {

struct NameCase {
  const char* why;
  std::string name;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; otherwise a failure would dump the bytes of the struct.
void PrintTo(const NameCase& test, std::ostream* out) { *out << test.why; }

class CredentialNames : public testing::TestWithParam<NameCase> {};

TEST_P(CredentialNames, AreAcceptedOnlyFromTheFamily) {
  const auto& test = GetParam();
  auto valid = validate_auth_credential_name(test.name);
  EXPECT_EQ(valid.ok(), test.accepted) << '"' << test.name << '"';
  if (!valid) {
    EXPECT_EQ(valid.error(), "Unsupported authentication credential");
  }
}

// 32 hex digits and 4 hyphens make 36 characters, so substr(0, 35) below drops exactly one.
const std::string kProfile = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string kPrefix = "service-session-token:";

// Several bad identifiers keep the length of 36, so a length check alone would let them through.
// The last name needs its explicit size: 17 letters and hyphen plus the nul make 18, and without
// it the string would end before the nul.
const NameCase kNames[] = {
    {"sign_in_transaction", "oauth-transaction", true},
    {"single_service_session_token", "service-session-token", true},
    {"profile_session_token", kPrefix + kProfile, true},
    {"profile_identifier_in_upper_case", kPrefix + "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true},
    {"profile_identifier_of_mixed_case", kPrefix + "0f1E2d3C-4b5A-6978-8796-a5B4c3D2e1F0", true},
    {"any_version_and_variant_digits", kPrefix + "ffffffff-ffff-ffff-ffff-ffffffffffff", true},
    {"transaction_with_trailing_space", "oauth-transaction ", false},
    {"transaction_with_leading_space", " oauth-transaction", false},
    {"transaction_in_capitals", "OAUTH-TRANSACTION", false},
    {"session_token_prefix_in_capitals", "SERVICE-SESSION-TOKEN:" + kProfile, false},
    {"session_token_with_trailing_colon_only", kPrefix, false},
    {"identifier_one_character_short", kPrefix + kProfile.substr(0, 35), false},
    {"identifier_one_character_long", kPrefix + kProfile + "0", false},
    {"identifier_with_a_letter_beyond_f", kPrefix + "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1g0", false},
    {"identifier_hyphen_moved_left", kPrefix + "0f1e2d3-c4b5a-6978-8796-a5b4c3d2e1f0", false},
    {"identifier_hyphen_moved_right", kPrefix + "0f1e2d3c4-b5a-6978-8796-a5b4c3d2e1f0", false},
    {"identifier_without_hyphens", kPrefix + "0f1e2d3c04b5a06978087960a5b4c3d2e1f0", false},
    {"identifier_with_braces", kPrefix + "{f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f}", false},
    {"identifier_with_a_space_at_the_end", kPrefix + kProfile.substr(0, 35) + " ", false},
    {"identifier_after_a_different_separator", "service-session-token-" + kProfile, false},
    {"other_name", "refresh-token", false},
    {"empty_name", "", false},
    {"name_with_a_nul_byte", std::string("oauth-transaction\0", 18), false},
};

// The label becomes part of the test name, so it must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Family, CredentialNames, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.why); });

}  // namespace
}  // namespace qb::auth
