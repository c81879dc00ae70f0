/*
 * Decides whether an address may be used by comparing its parsed parts with those of each pattern.
 * check_url_in_scope asks url_in_scope, which runs the allow and deny lists through
 * url_matches_pattern, and only words the refusal itself. An address that does not parse matches
 * no pattern and is therefore outside every scope, as is any address when the allow list is empty.
 * No state is kept between calls.
 */
#include "platform/shell/url_scope.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace qb {
namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// `*` matches any run of characters; everything else matches itself.
bool glob_matches(std::string_view text, std::string_view glob) {
  // On a mismatch the latest star takes one more character and matching resumes after it; earlier
  // stars need no second try. For "a*bd" on "abcbd" the star first takes nothing and fails at 'c',
  // then grows to "bc", and the rest matches.
  std::size_t t = 0, g = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = t;
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// Empty for a scheme not listed, which equals the port of such an address when it names none, so a
// named host still matches there.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return {};
}

struct Pattern {
  std::string scheme;
  bool hierarchical = false;
  std::string host;  // lowercase; "*" for any host and port
  std::optional<std::string> port;
  std::string rest;  // path glob, or the glob after the scheme of an opaque pattern
};

std::optional<Pattern> parse_pattern(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Pattern pattern;
  pattern.scheme = lowercase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) {
    pattern.rest = rest;
    return pattern;
  }
  pattern.hierarchical = true;
  rest.remove_prefix(2);
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  pattern.rest = slash == std::string_view::npos ? "/" : rest.substr(slash);
  const auto port_colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 host: "[::1]" has a ']' after its last colon and
  // gets no port, while "[::1]:8080" gives port 8080.
  if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
    pattern.port = std::string(authority.substr(port_colon + 1));
    authority = authority.substr(0, port_colon);
  }
  if (authority.empty()) return std::nullopt;
  pattern.host = lowercase(authority);
  return pattern;
}

}  // namespace

bool url_matches_pattern(std::string_view url, std::string_view pattern_text) {
  const auto pattern = parse_pattern(pattern_text);
  if (!pattern) return false;
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  const auto& address = *parsed;
  const std::string scheme = lowercase(address.scheme());
  if (scheme != pattern->scheme) return false;

  if (!pattern->hierarchical) {
    if (address.has_authority()) return false;
    // Taken from the raw address, so a query is part of the text compared here, unlike in the path
    // comparison at the end.
    std::string_view opaque = url.substr(url.find(':') + 1);
    return glob_matches(opaque, pattern->rest);
  }
  if (!address.has_authority() || address.has_userinfo()) return false;
  const std::string host = lowercase(address.encoded_host());
  if (host.empty()) return false;
  const std::string_view port = address.has_port() ? std::string_view(address.port()) : default_port(scheme);
  const bool any_host = pattern->host == "*";
  if (!any_host && host != pattern->host) return false;
  if (pattern->port) {
    if (*pattern->port != "*" && *pattern->port != port) return false;
  } else if (!any_host && port != default_port(scheme)) {
    return false;
  }
  // The path holds neither query nor fragment, so these do not affect the match. It is compared
  // still percent-encoded.
  std::string_view path = address.encoded_path();
  if (path.empty()) path = "/";
  return glob_matches(path, pattern->rest);
}

bool url_in_scope(std::string_view url, const UrlScope& scope) {
  auto matches = [url](std::string_view pattern) { return url_matches_pattern(url, pattern); };
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

Result<void> check_url_in_scope(std::string_view url, const UrlScope& scope) {
  if (url_in_scope(url, scope)) return {};
  // Parsed again only to choose the message, which names the scheme, host and port and leaves out
  // the path and query.
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail("The address is not a valid URL.");
  const std::string scheme = lowercase(parsed->scheme());
  if (scheme != "http" && scheme != "https") return fail(fmt::format("Addresses of the kind {}: are not allowed.", scheme));
  return fail(fmt::format("The address {}://{} is not allowed.", scheme,
                          std::string(parsed->encoded_host_and_port())));
}

}  // namespace qb
