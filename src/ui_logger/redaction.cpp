#include "ui_logger/redaction.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <re2/re2.h>

namespace qb::ui_logger {
namespace {

// Secret key words; a space inside one may be written as '_' or '-' or left out.
const std::string kKeyWord =
    "(?:password|passwd|token|access[_-]?token|refresh[_-]?token|authorization|secret|private[_-]?key|"
    "ticket|last[_-]?event[_-]?id|flow[_-]?id|fingerprint|api[_-]?key)";

struct Rule {
  std::string pattern;
  std::string rewrite;
};

constexpr std::size_t kRuleCount = 9;

std::array<Rule, kRuleCount> redaction_rules() {
  return {{
      // 1. A bearer token.
      {R"((?i)\bBearer\s+[A-Za-z0-9._~+/-]+)", "Bearer [REDACTED]"},
      // 2. A JSON-style member: a quoted key ending in a key word, or a bare key word; then a
      //    colon and a quoted string or a run up to ',', white space, ';' or '}'.
      {R"((?i)("[^"]*)" + kKeyWord + R"("|)" + kKeyWord + R"()\s*:\s*("(?:\\.|[^"])*"|'(?:\\.|[^'])*'|[^,\s;}]+))",
       R"(\1:"[REDACTED]")"},
      // 3. A key word, ':' or '=', and a quoted string or a run up to white space, ',' or ';'.
      {"(?i)(" + kKeyWord + R"()(\s*[:=]\s*)("[^"]*"|'[^']*'|[^\s,;]+))", R"(\1\2[REDACTED])"},
      // 4. A secret URL query parameter.
      {R"((?i)([?&](?:code|state|token|access_token|refresh_token|ticket|lastEventId|flow_id|fingerprint|invite|api_key)=)[^&\s]*)",
       R"(\1[REDACTED])"},
      // 5. A PEM private-key block, across lines.
      {R"(-----BEGIN [^-]*PRIVATE KEY-----(?s:.*?)-----END [^-]*PRIVATE KEY-----)", "[REDACTED PRIVATE KEY]"},
      // 6. The password in a URL's user part; a user name alone is kept.
      {R"((?i)\b([a-z][a-z0-9+.-]*://[^/?#\s:@]+:)[^/?#\s@]+@)", R"(\1[REDACTED]@)"},
      // 7. A basic credential: after the scheme word, or after an authorization key whose scheme
      //    word rules 2 and 3 have already hidden.
      {R"(\b(Basic\s+|(?i:authorization)\s*[:=]\s*\[REDACTED\]\s+)[A-Za-z0-9+/]+=*)", R"(\1[REDACTED])"},
      // 8. A JSON member inside a logged string, its quotes escaped: the value, an escaped string
      //    or a bare run, becomes an escaped quoted marker.
      {"(?i)(" + kKeyWord + R"(\\"\s*:\s*)(\\"(?:\\\\\\"|[^"\\]|\\[^"])*\\"|[^,\s;}\\]+))",
       R"(\1\\"[REDACTED]\\")"},
      // 9. A JSON Web Token: three base64url parts, the first a JSON header ("eyJ").
      {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*)", "[REDACTED JWT]"},
  }};
}

class CompiledRules {
 public:
  CompiledRules() : rules_(redaction_rules()) {
    for (std::size_t index = 0; index < rules_.size(); ++index) {
      patterns_[index] = std::make_unique<RE2>(rules_[index].pattern);
      if (!patterns_[index]->ok()) {
        // A pattern that does not compile is a defect of this file, caught by the first test run.
        std::fprintf(stderr, "redaction rule %zu does not compile: %s\n", index + 1,
                     patterns_[index]->error().c_str());
        std::abort();
      }
    }
  }

  std::string apply(std::string_view text) const {
    std::string result(text);
    for (std::size_t index = 0; index < rules_.size(); ++index) {
      RE2::GlobalReplace(&result, *patterns_[index], rules_[index].rewrite);
    }
    return result;
  }

 private:
  std::array<Rule, kRuleCount> rules_;
  std::array<std::unique_ptr<RE2>, kRuleCount> patterns_;
};

}  // namespace

std::string redact_sensitive_text(std::string_view text) {
  // Initialised once, under the compiler's one-time guard for local statics, then only read:
  // compiled RE2 patterns may be shared between threads.
  static const CompiledRules rules;
  return rules.apply(text);
}

}  // namespace qb::ui_logger
