/*
 * Chooses how long a silence must last to end a turn by looking at how the recognized text ends.
 * The constructor normalizes the pause and the continuer phrases once; after that, pause_after
 * trims the text, looks for an ellipsis, then judges the last code point, and consults the phrases
 * only after a full stop or exclamation mark. The helpers decode UTF-8 into code points through
 * GLib, so trimming, case and word edges also work outside ASCII.
 */
#include "voice_endpointing/endpointing.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace qb::voice_endpointing {
namespace {

// GLib allocates the lowered string, so it has to be released with g_free rather than delete.
struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

std::string lowercase(std::string_view text) {
  std::unique_ptr<gchar, GFreeDeleter> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
  return lowered ? std::string(lowered.get()) : std::string(text);
}

// The code points of valid UTF-8 text; invalid bytes end it.
std::vector<gunichar> code_points(std::string_view text) {
  std::vector<gunichar> points;
  const gchar* at = text.data();
  const gchar* end = text.data() + text.size();
  while (at < end) {
    const gunichar point = g_utf8_get_char_validated(at, end - at);
    // GLib returns -1 for an invalid sequence and -2 for one cut off by the end. Either ends the
    // decoding, so "abc" followed by a stray byte gives three code points.
    if (point == static_cast<gunichar>(-1) || point == static_cast<gunichar>(-2)) break;
    points.push_back(point);
    at = g_utf8_next_char(at);
  }
  return points;
}

std::string to_utf8(const std::vector<gunichar>& points, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so the returned length decides
    // how much is appended.
    gchar bytes[6];
    text.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(points[i], bytes)));
  }
  return text;
}

bool is_numeric(gunichar point) {
  const GUnicodeType type = g_unichar_type(point);
  return type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER || type == G_UNICODE_OTHER_NUMBER;
}

bool is_word_character(gunichar point) { return g_unichar_isalpha(point) || is_numeric(point) || point == '-'; }

// Pieces of `text` between white space, unchanged.
std::vector<std::vector<gunichar>> pieces(std::string_view text) {
  std::vector<std::vector<gunichar>> result;
  std::vector<gunichar> current;
  for (gunichar point : code_points(text)) {
    if (g_unichar_isspace(point)) {
      if (!current.empty()) result.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(point);
    }
  }
  if (!current.empty()) result.push_back(std::move(current));
  return result;
}

// Strips punctuation only from the edges of each piece: "Well, don't." gives "well" and "don't". A
// piece of punctuation alone gives no word.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (const auto& piece : pieces(lowercase(text))) {
    std::size_t first = 0;
    std::size_t last = piece.size();
    while (first < last && !is_word_character(piece[first])) ++first;
    while (last > first && !is_word_character(piece[last - 1])) --last;
    if (first < last) words.push_back(to_utf8(piece, first, last));
  }
  return words;
}

// Unlike words_of, this neither lowercases nor strips punctuation, so phrases must arrive
// lowercased to match.
std::vector<std::string> phrase_words(std::string_view phrase) {
  std::vector<std::string> words;
  for (const auto& piece : pieces(phrase)) words.push_back(to_utf8(piece, 0, piece.size()));
  return words;
}

std::string trimmed(std::string_view text) {
  const auto points = code_points(text);
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && g_unichar_isspace(points[first])) ++first;
  while (last > first && g_unichar_isspace(points[last - 1])) --last;
  return to_utf8(points, first, last);
}

}  // namespace

bool sounds_finished(std::string_view text, const std::vector<std::string>& continuers) {
  const std::vector<std::string> words = words_of(text);
  for (const auto& continuer : continuers) {
    const std::vector<std::string> phrase = phrase_words(continuer);
    // An empty phrase would match every text, and one longer than the text would put the start of
    // the comparison before the first word.
    if (phrase.empty() || words.size() < phrase.size()) continue;
    if (std::equal(phrase.begin(), phrase.end(), words.end() - static_cast<std::ptrdiff_t>(phrase.size()))) return false;
  }
  return true;
}

Endpointing::Endpointing(std::optional<std::uint64_t> pause_ms, const std::vector<std::string>& continuers)
    : pause_ms_(std::clamp(pause_ms.value_or(kDefaultPauseMs), kMinimumPauseMs, kMaximumPauseMs)) {
  for (const auto& continuer : continuers) {
    // Trimming also cuts the phrase at its first invalid byte, so lowercase is given valid UTF-8.
    std::string phrase = lowercase(trimmed(continuer));
    if (!phrase.empty()) continuers_.push_back(std::move(phrase));
  }
}

std::uint64_t Endpointing::pause_after(std::string_view raw_text) const {
  const std::string text = trimmed(raw_text);
  if (text.empty()) return pause_ms_;
  // Has to come before the full stop test, or "well..." would count as a finished sentence.
  if (text.size() >= 3 && (text.ends_with("...") || text.ends_with("…"))) return pause_ms_;
  const auto points = code_points(text);
  if (points.empty()) return pause_ms_;
  const gunichar last = points.back();
  // The constructor keeps pause_ms_ at 1000 or more, so with the present constants this is 900.
  const std::uint64_t shortened = std::min(pause_ms_, kFinishedSentencePauseMs);
  // A question skips the phrase check, so even "and so?" gets the short pause.
  if (last == U'?' || last == U'？') return shortened;
  if (last == U'.' || last == U'!' || last == U'。' || last == U'！') {
    return sounds_finished(text, continuers_) ? shortened : pause_ms_;
  }
  return pause_ms_;
}

}  // namespace qb::voice_endpointing
