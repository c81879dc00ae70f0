/*
 * Reduces language tags to bare lowercase codes, builds a dictation's candidate list from them,
 * and counts the words of UTF-8 text. The setup passes each tag through the same reduction, so
 * different spellings of one language meet as one candidate. Counting decodes one code point at a
 * time and sorts it into space, letter or number, or other, without depending on the program's
 * current locale.
 */
#include "voice_language/language_code.hpp"

#include <algorithm>
#include <clocale>
#include <cwctype>

#include <locale.h>

namespace qb::voice_language {
namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// glibc's C.UTF-8 classifies every Unicode letter and number; the plain C locale only ASCII.
bool is_unicode_alphanumeric(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  // ASCII is answered above without the locale. If the locale could not be created, other letters
  // and numbers do not count.
  if (utf8 == static_cast<locale_t>(nullptr)) return false;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// The next code point of `text` from `at`; a malformed byte counts as one replacement character.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
  // Only one byte is consumed on bad input, so decoding can pick up again at the next byte and the
  // caller's loop still advances.
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For "é", C3 A9: C3 & 1F is 3, and 3 shifted
  // by six with 29 added gives E9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(length);
  return value;
}

}  // namespace

std::optional<std::string> language_code(std::string_view tag) {
  while (!tag.empty() && is_ascii_space(tag.front())) tag.remove_prefix(1);
  while (!tag.empty() && is_ascii_space(tag.back())) tag.remove_suffix(1);
  // Whatever follows the separator is ignored, so "es-419" gives "es", while "-US" leaves nothing
  // and is refused.
  tag = tag.substr(0, tag.find_first_of("-_"));
  if (tag.empty()) return std::nullopt;
  std::string code;
  for (char c : tag) {
    // Setting this bit lowercases ASCII letters and moves no other character into a–z: "@" becomes
    // the character just before "a", and "[" the one just after "z".
    const char lower = static_cast<char>(c | 0x20);
    if (lower < 'a' || lower > 'z') return std::nullopt;
    code.push_back(lower);
  }
  return code;
}

unsigned word_count(std::string_view text) {
  unsigned words = 0;
  bool in_piece = false;
  bool piece_counted = false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (is_unicode_space(c)) {
      in_piece = false;
      continue;
    }
    if (!in_piece) {
      in_piece = true;
      piece_counted = false;
    }
    // Each piece counts once, at its first letter or number: "it's - 5" is two words.
    if (!piece_counted && is_unicode_alphanumeric(c)) {
      piece_counted = true;
      ++words;
    }
  }
  return words;
}

SpeechLanguageSetup speech_language_setup(const std::vector<std::string>& tags,
                                          const std::optional<std::string>& preferred_tag) {
  SpeechLanguageSetup setup;
  std::optional<std::string> session = preferred_tag ? language_code(*preferred_tag) : std::nullopt;
  for (const auto& tag : tags) {
    auto code = language_code(tag);
    if (!code) continue;
    // The first usable tag stands in when the preferred one is absent or invalid. The copy must be
    // made before `code` is moved below.
    if (!session) session = code;
    if (std::find(setup.candidates.begin(), setup.candidates.end(), *code) == setup.candidates.end()) {
      setup.candidates.push_back(std::move(*code));
    }
  }
  setup.session_language = session ? *session : std::string(kFallbackLanguage);
  // Tags "en-US", "en_GB" and "de" with preferred "fr" give en, de, fr. With no usable tag at all,
  // the fallback is the only candidate.
  if (std::find(setup.candidates.begin(), setup.candidates.end(), setup.session_language) == setup.candidates.end()) {
    setup.candidates.push_back(setup.session_language);
  }
  return setup;
}

}  // namespace qb::voice_language
