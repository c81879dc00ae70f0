// Addresses against the scopes of the HTTP fetch and the URL opener.

#include <gtest/gtest.h>

#include "platform/shell/permissions.hpp"
#include "platform/shell/url_scope.hpp"

namespace qb {
namespace {

struct Case {
  const char* url;
  bool fetch;   // within the HTTP fetch scope
  bool opener;  // within the opener's scope
};

constexpr Case kCases[] = {
    {"https://example.com/", true, true},
    {"https://example.com", true, true},
    {"https://EXAMPLE.com/Path?q=1#f", true, true},
    {"HTTPS://example.com/", true, true},
    {"https://127.0.0.1:8443/api", true, true},
    {"https://[::1]:8443/", true, true},
    {"http://localhost:5173/api/v1/health", true, true},
    {"http://LOCALHOST:5173/", true, true},
    {"http://localhost/", true, true},
    {"http://127.0.0.1:1/", true, true},
    {"http://localhost.:5173/", false, true},
    {"http://127.1:5173/", false, true},
    {"http://[::1]:5173/", false, true},
    {"http://localhost:80@attacker.example/", false, false},
    {"http://user@localhost:5173/", false, false},
    {"https://user:secret@example.com/", false, false},
    {"http://localhost.attacker.example:5173/", false, true},
    {"http://attacker.example/localhost:5173/", false, true},
    {"http://example.invalid/", false, true},
    {"ws://localhost:5173/", false, false},
    {"file:///etc/passwd", false, false},
    {"file://localhost/etc/passwd", false, false},
    {"javascript:alert(1)", false, false},
    {"mailto:someone@example.com", false, true},
    {"MAILTO:someone@example.com", false, true},
    {"mailto://attacker.example/", false, false},
    {"/etc/passwd", false, false},
    {"not a url", false, false},
    {"", false, false},
    {"https:///path", false, false},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.url; }

class UrlScopes : public testing::TestWithParam<Case> {};

TEST_P(UrlScopes, MatchTheParsedAddress) {
  const Case& c = GetParam();
  EXPECT_EQ(url_in_scope(c.url, *permission_authority().scope_of("http", "fetch")), c.fetch) << c.url;
  EXPECT_EQ(url_in_scope(c.url, *permission_authority().scope_of("opener", "open_url")), c.opener) << c.url;
}

INSTANTIATE_TEST_SUITE_P(FetchAndOpener, UrlScopes, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

struct PatternCase {
  const char* url;
  const char* pattern;
  bool matches;
};

constexpr PatternCase kPatternCases[] = {
    {"https://quorbital.dev/docs", "https://quorbital.dev/*", true},
    {"https://quorbital.dev:444/docs", "https://quorbital.dev/*", false},
    {"https://quorbital.dev.attacker.example/", "https://quorbital.dev/*", false},
    {"https://app.quorbital.dev/x", "https://quorbital.dev/*", false},
    {"https://quorbital.dev/api/x", "https://quorbital.dev/api/*", true},
    {"https://quorbital.dev/apix", "https://quorbital.dev/api/*", false},
    {"http://localhost:8080/", "http://*:8080/*", true},
    {"http://localhost:8081/", "http://*:8080/*", false},
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.url << " against " << c.pattern; }

class UrlPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(UrlPatterns, MatchHostPortAndPath) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(url_matches_pattern(c.url, c.pattern), c.matches) << c.url << " against " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Patterns, UrlPatterns, testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(UrlScopeDenyList, WinsOverTheAllowList) {
  constexpr std::string_view allow[] = {"https://*/*"};
  constexpr std::string_view deny[] = {"https://blocked.example/*"};
  const UrlScope scope{allow, deny};
  EXPECT_TRUE(url_in_scope("https://open.example/", scope));
  EXPECT_FALSE(url_in_scope("https://blocked.example/x", scope));
}

TEST(UrlScopeRefusal, NamesOnlyTheOrigin) {
  auto refused = check_url_in_scope("http://example.invalid/secret?token=abc",
                                    *permission_authority().scope_of("http", "fetch"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The address http://example.invalid is not allowed.");
}

}  // namespace
}  // namespace qb
