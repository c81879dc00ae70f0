/*
 * Pulls the sources of one directive out of a policy text and decides whether an address matches
 * one of them, comparing schemes for a scheme-only source and handing a host source to the URL
 * pattern matcher.
 */
#include "platform/shell/frame_sources.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/shell/url_scope.hpp"

namespace qb {
namespace {

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::vector<std::string> policy_directive_sources(std::string_view policy, std::string_view directive) {
  std::istringstream directives{std::string(policy)};
  std::string text;
  while (std::getline(directives, text, ';')) {
    std::istringstream words(text);
    std::string name;
    // A segment without words is skipped. The first directive with the name wins, so a repeated
    // one is never read.
    if (!(words >> name) || !same_text_ignoring_case(name, directive)) continue;
    std::vector<std::string> sources;
    for (std::string source; words >> source;) sources.push_back(source);
    return sources;
  }
  return {};
}

bool frame_source_admits(std::string_view url, std::string_view source) {
  if (source.empty() || source.starts_with('\'')) return false;
  const auto colon = source.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // "blob:" ends at its colon, so only the text before the address's first colon is compared.
  if (colon + 1 == source.size()) {
    const auto url_colon = url.find(':');
    return url_colon != std::string_view::npos && same_text_ignoring_case(url.substr(0, url_colon), source.substr(0, colon));
  }
  if (!source.substr(colon + 1).starts_with("//")) return false;
  const bool has_path = source.find('/', colon + 3) != std::string_view::npos;
  return url_matches_pattern(url, has_path ? std::string(source) : std::string(source) + "/*");
}

bool frame_sources_admit(std::string_view url, const std::vector<std::string>& sources) {
  return std::any_of(sources.begin(), sources.end(),
                     [url](const std::string& source) { return frame_source_admits(url, source); });
}

}  // namespace qb
