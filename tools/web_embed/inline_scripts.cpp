/*
 * Scans HTML from one '<' to the next with a small tokenizer and gathers script bodies for
 * hashing. The main loop steps over comments, has start tags parsed, and jumps over the contents
 * of raw-text elements so that markup-like text in them is not taken for tags. A script body is
 * kept after its `src` and `type` have been checked, with its line breaks normalised. No document
 * tree is built, and the functions share no state beyond the page view and the offsets passed
 * between them.
 */
#include "web_embed/inline_scripts.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace qb::tools {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Changes ASCII letters alone and ignores the locale, so UTF-8 bytes pass through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Lowers the text but not `prefix`, so `prefix` must already be lower case. `at` must not exceed
// text.size(), or the unsigned subtraction wraps.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// Where the end tag "</name" followed by space, '/' or '>' begins, at or after `from`.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 1)) {
    if (!starts_with_ignoring_case(html, at + 2, name)) continue;
    const std::size_t after = at + 2 + name.size();
    // The character after the name must end it: with the name "script", "</scripts>" is passed
    // over and the search goes on.
    if (after == html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>') return at;
  }
  return std::string_view::npos;
}

struct StartTag {
  std::string name;
  bool has_src = false;
  // Unset when the tag has no `type`, which is kept apart from an empty value.
  std::optional<std::string> type;
  std::size_t end = 0;  // just past '>'
};

// Parses the start tag whose '<' is at `at`; nothing when this is not a start tag.
std::optional<StartTag> parse_start_tag(std::string_view html, std::size_t at) {
  std::size_t i = at + 1;
  const std::size_t name_start = i;
  while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  // A tag name has to begin with an ASCII letter, so "</p>", "<!doctype" and "a < b" are all
  // turned down here.
  if (i == name_start || !((html[name_start] >= 'a' && html[name_start] <= 'z') ||
                           (html[name_start] >= 'A' && html[name_start] <= 'Z'))) {
    return std::nullopt;
  }
  StartTag tag;
  tag.name = lowered(html.substr(name_start, i - name_start));
  while (i < html.size() && html[i] != '>') {
    if (is_space(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    // A stray '=' gives an empty attribute name but is consumed as the value separator below, so
    // each pass moves forward.
    const std::size_t attribute_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    const std::string attribute = lowered(html.substr(attribute_start, i - attribute_start));
    while (i < html.size() && is_space(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      // A quoted value runs to the matching quote, so the '>' in data-x="a>b" does not end the
      // tag.
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i];
        const std::size_t close = html.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = html.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        // An unquoted value stops at a space or '>' but not at '/', so src=/app.js stays whole.
        const std::size_t value_start = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
        value = html.substr(value_start, i - value_start);
      }
    }
    if (attribute == "src") tag.has_src = true;
    // The first `type` wins when the attribute is repeated, as in the HTML parser.
    if (attribute == "type" && !tag.type) tag.type = value;
  }
  // The input ran out before a '>', so there is no complete tag.
  if (i == html.size()) return std::nullopt;
  tag.end = i + 1;
  return tag;
}

// A missing or empty type counts as executable. Otherwise the value is trimmed, lowered and
// compared whole: " Text/JavaScript " matches, while "text/javascript; charset=utf-8" does not.
bool is_executable_type(const std::optional<std::string>& type) {
  if (!type) return true;
  const std::string_view raw = *type;
  const auto first = raw.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) return true;
  const std::string value = lowered(raw.substr(first, raw.find_last_not_of(" \t\n\f\r") - first + 1));
  static constexpr std::string_view kExecuted[] = {
      "module",
      "importmap",
      "speculationrules",
      "application/ecmascript",
      "application/javascript",
      "application/x-ecmascript",
      "application/x-javascript",
      "text/ecmascript",
      "text/javascript",
      "text/javascript1.0",
      "text/javascript1.1",
      "text/javascript1.2",
      "text/javascript1.3",
      "text/javascript1.4",
      "text/javascript1.5",
      "text/jscript",
      "text/livescript",
      "text/x-ecmascript",
      "text/x-javascript",
  };
  return std::find(std::begin(kExecuted), std::end(kExecuted), value) != std::end(kExecuted);
}

// "\r\n" becomes one '\n' and so does a lone '\r': "a\r\nb\rc" turns into "a\nb\nc". Without this,
// a page saved with CRLF would get digests that differ from the browser's.
std::string with_lf_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> executable_inline_scripts(std::string_view html) {
  static constexpr std::string_view kRawTextElements[] = {"style", "title", "textarea"};
  std::vector<std::string> scripts;
  std::size_t at = html.find('<');
  while (at != std::string_view::npos) {
    if (html.substr(at, 4) == "<!--") {
      const std::size_t close = html.find("-->", at + 4);
      // An unclosed comment swallows the rest of the page, so the scripts found so far are the
      // result.
      if (close == std::string_view::npos) break;
      at = html.find('<', close + 3);
      continue;
    }
    const auto tag = parse_start_tag(html, at);
    if (!tag) {
      // Moves on by one character rather than past a tag, since the text after a rejected '<' may
      // still hold a real one.
      at = html.find('<', at + 1);
      continue;
    }
    std::size_t next = tag->end;
    const bool raw_text =
        std::find(std::begin(kRawTextElements), std::end(kRawTextElements), tag->name) != std::end(kRawTextElements);
    if (tag->name == "script" || raw_text) {
      const std::size_t close = find_end_tag(html, tag->end, tag->name);
      // A script still open at the end of the document never runs.
      if (close == std::string_view::npos) break;
      // An empty inline script is never prepared, so no policy check sees it.
      if (tag->name == "script" && !tag->has_src && close > tag->end && is_executable_type(tag->type)) {
        scripts.push_back(with_lf_line_breaks(html.substr(tag->end, close - tag->end)));
      }
      // Resumes at the end tag itself; parse_start_tag rejects its "</", and the scan carries on
      // behind it.
      next = close;
    }
    at = html.find('<', next);
  }
  return scripts;
}

}  // namespace qb::tools
