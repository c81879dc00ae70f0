#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ui_logger/redaction.hpp"

namespace qb::ui_logger {
namespace {

struct RedactionCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const RedactionCase& test, std::ostream* out) { *out << test.name; }

class RedactSensitiveText : public testing::TestWithParam<RedactionCase> {};

TEST_P(RedactSensitiveText, HidesSecretsAndKeepsEverythingElse) {
  EXPECT_EQ(redact_sensitive_text(GetParam().input), GetParam().expected);
}

const RedactionCase kCases[] = {
    {"authorization_header_loses_scheme_and_token", "Authorization: Bearer abc.def-123",
     "Authorization:[REDACTED] [REDACTED]"},
    {"authorization_header_in_lower_case", "authorization: bearer xyz", "authorization:[REDACTED] [REDACTED]"},
    {"bearer_token_stops_at_characters_outside_its_alphabet", "sending Bearer eyJ.abc/def+g~_==",
     "sending Bearer [REDACTED]=="},
    {"bearer_inside_a_word_is_no_token", "xBearer abc", "xBearer abc"},
    {"json_secret_member_keeps_its_quoted_name", R"({"password":"hunter2","user":"ann"})",
     R"({"password":"[REDACTED]","user":"ann"})"},
    {"json_member_with_spaces_and_escaped_quote", R"({"token" : "a\"b", "n": 1})", R"({"token":"[REDACTED]", "n": 1})"},
    {"bare_key_word_and_colon_lose_the_quotes_again", "password: hunter2", "password:[REDACTED]"},
    {"single_quoted_value_after_a_bare_key_word", "password: 'a b' end", "password:[REDACTED] end"},
    {"key_value_with_equals_keeps_separator", "secret = abc def", "secret = [REDACTED] def"},
    {"key_word_at_the_end_of_a_longer_key", "client_secret=xyz&a=1", "client_secret=[REDACTED]"},
    {"spaced_key_words_written_with_separators", "refresh-token=r1; access_token=a1, flowId=f",
     "refresh-token=[REDACTED]; access_token=[REDACTED], flowId=[REDACTED]"},
    {"last_event_id", "lastEventId=42", "lastEventId=[REDACTED]"},
    {"query_code_and_state", "GET /cb?code=abc123&state=xyz&next=/home",
     "GET /cb?code=[REDACTED]&state=[REDACTED]&next=/home"},
    {"query_ticket_is_also_a_key_value_pair", "wss://h/ws?ticket=T1&x=2", "wss://h/ws?ticket=[REDACTED]"},
    {"pem_private_key_block_spanning_lines",
     "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\nabcd\n-----END RSA PRIVATE KEY-----\ndone",
     "key:\n[REDACTED PRIVATE KEY]\ndone"},
    {"pem_private_key_without_label", "-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----",
     "[REDACTED PRIVATE KEY]"},
    {"two_pem_blocks_end_at_their_nearest_end_line",
     "A\n-----BEGIN EC PRIVATE KEY-----\nx\n-----END EC PRIVATE KEY-----\nmid\n"
     "-----BEGIN EC PRIVATE KEY-----\ny\n-----END EC PRIVATE KEY-----\nZ",
     "A\n[REDACTED PRIVATE KEY]\nmid\n[REDACTED PRIVATE KEY]\nZ"},
    {"pem_certificate_is_kept", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
     "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
    {"quoted_key_ending_in_a_key_word", R"({"service_token":"st_abc","id":"p1"})",
     R"({"service_token":"[REDACTED]","id":"p1"})"},
    {"camel_case_quoted_session_token", R"({"sessionToken": "abc"})", R"({"sessionToken":"[REDACTED]"})"},
    {"quoted_api_key", R"({"apiKey":"sk-123","model":"m"})", R"({"apiKey":"[REDACTED]","model":"m"})"},
    {"api_key_pair", "api_key=sk-123 used", "api_key=[REDACTED] used"},
    {"api_key_header", "X-Api-Key: abc", "X-Api-Key:[REDACTED]"},
    {"query_invitation_token", "/auth/login?profile=p&invite=inv_123&x=1",
     "/auth/login?profile=p&invite=[REDACTED]&x=1"},
    {"key_that_only_starts_with_a_key_word_is_kept", R"({"tokens_used": 12})", R"({"tokens_used": 12})"},
    {"value_that_ends_in_a_key_word_is_kept", R"({"kind":"refresh token"})", R"({"kind":"refresh token"})"},
    {"plain_text_is_untouched", "Local service is healthy on port 8080", "Local service is healthy on port 8080"},
    {"json_without_secrets_is_untouched", R"({"name":"ann","count":3})", R"({"name":"ann","count":3})"},
    {"multibyte_text_around_a_secret", "пароль token=абв ок", "пароль token=[REDACTED] ок"},
    {"url_password", "GET https://user:s3cr%40t@host.test/repo", "GET https://user:[REDACTED]@host.test/repo"},
    {"url_password_of_another_scheme", "git+ssh://ann:pw@git.test:22/x", "git+ssh://ann:[REDACTED]@git.test:22/x"},
    {"url_with_only_a_user_name_is_kept", "https://ann@host.test/x", "https://ann@host.test/x"},
    {"url_port_and_an_at_sign_in_the_path_are_kept", "https://host.test:8443/@ann", "https://host.test:8443/@ann"},
    {"basic_authorization_header", "Authorization: Basic dXNlcjpwYXNz", "Authorization:[REDACTED] [REDACTED]"},
    {"basic_credential_in_prose", "retrying with Basic dXNlcjpwYXNz==, done", "retrying with Basic [REDACTED], done"},
    {"the_word_basic_alone_is_kept", "Basic", "Basic"},
    {"basic_at_the_end_of_a_sentence_is_kept", "The plan is Basic.", "The plan is Basic."},
    {"escaped_json_member", R"(body="{\"token\":\"abc\",\"n\":1}")", R"(body="{\"token\":\"[REDACTED]\",\"n\":1}")"},
    {"escaped_json_member_with_an_escaped_quote_and_spaces", R"({\"password\" : \"a\\\"b\"})",
     R"({\"password\" : \"[REDACTED]\"})"},
    {"escaped_json_number_member", R"({\"ticket\":12})", R"({\"ticket\":\"[REDACTED]\"})"},
    {"escaped_json_without_secrets_is_kept", R"({\"name\":\"ann\"})", R"({\"name\":\"ann\"})"},
    {"json_web_token_in_prose",
     "token for eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.sig-_Sig0 expired",
     "token for [REDACTED JWT] expired"},
    {"short_text_with_two_dots_is_kept", "see eyJhYg.aGk.eA and a.b.c", "see eyJhYg.aGk.eA and a.b.c"},
};

INSTANTIATE_TEST_SUITE_P(Rules, RedactSensitiveText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RedactionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qb::ui_logger
