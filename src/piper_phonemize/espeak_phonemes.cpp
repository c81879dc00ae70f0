/*
 * Turns text into sentences of phoneme code points by calling espeak-ng once per clause. Each
 * clause's output is decomposed, rewritten by the voice's map, stripped of flags unless the config
 * keeps them, and added to the open sentence. The mark that ended the clause is then worked out
 * from the stretch of input the call consumed, and it decides whether the sentence goes on. The
 * voice last set is remembered across calls in a static that has no lock of its own, so calls must
 * not overlap.
 */
#include "piper_phonemize/espeak_phonemes.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <map>
#include <stdexcept>
#include <string_view>

namespace qb::piper_phonemize {
namespace {

using PhonemeMap = std::map<char32_t, std::vector<char32_t>>;

// The voices whose espeak-ng phonemes need a rewrite before a Piper model reads them.
const PhonemeMap* default_phoneme_map(const std::string& voice) {
  // Built on first use and kept for the whole process, so the returned pointer stays valid. The
  // voice name must match exactly.
  static const std::map<std::string, PhonemeMap> maps{{"pt-br", {{U'c', {U'k'}}}}};
  const auto found = maps.find(voice);
  return found == maps.end() ? nullptr : &found->second;
}

// Splits accented letters into base and mark, so the map's keys match base letters: U+00E3 becomes
// U+0061 U+0303. Null phonemes give an empty result, and if ICU fails the text is used
// undecomposed.
Sentence decomposed_code_points(const char* phonemes) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(phonemes != nullptr ? phonemes : "");
  icu::UnicodeString normalized = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
  if (U_FAILURE(status)) normalized = text;
  Sentence code_points;
  // The length counts UTF-16 units, which is never less than the number of code points.
  code_points.reserve(static_cast<std::size_t>(normalized.length()));
  // Steps over a surrogate pair as one code point; a plain increment would read its second half
  // again.
  for (int32_t i = 0; i < normalized.length(); i = normalized.moveIndex32(i, 1)) {
    code_points.push_back(static_cast<char32_t>(normalized.char32At(i)));
  }
  return code_points;
}

// One phoneme may become several, or vanish if its entry is empty; those without an entry pass
// through.
Sentence mapped(const Sentence& phonemes, const PhonemeMap* map) {
  if (map == nullptr) return phonemes;
  Sentence out;
  for (const char32_t phoneme : phonemes) {
    const auto found = map->find(phoneme);
    if (found == map->end()) {
      out.push_back(phoneme);
    } else {
      out.insert(out.end(), found->second.begin(), found->second.end());
    }
  }
  return out;
}

// The flag state starts afresh on each call, so a bracket left open in one clause does not swallow
// the next. "(en)a" leaves "a".
void append_without_language_flags(const Sentence& phonemes, Sentence& sentence) {
  bool in_flag = false;
  for (const char32_t phoneme : phonemes) {
    if (in_flag) {
      in_flag = phoneme != U')';
    } else if (phoneme == U'(') {
      in_flag = true;
    } else {
      sentence.push_back(phoneme);
    }
  }
}

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_trailing_filler(char c) { return is_white_space(c) || c == '"' || c == '\'' || c == ')' || c == ']' || c == '}'; }

}  // namespace

// With more to follow, the consumed text `no." T` is cut to `no." `, loses the space and the
// quote, and yields the full stop.
char32_t clause_terminator(std::string_view consumed, bool more_follows) {
  // espeak-ng may have read the first character of the next clause: a last run of characters
  // after white space is that clause's, not this one's.
  if (more_follows && !consumed.empty() && !is_white_space(consumed.back())) {
    const std::size_t space = consumed.find_last_of(" \t\n\r\f\v");
    // Without white space there is no earlier run to fall back on, so the text is kept whole.
    if (space != std::string_view::npos) consumed = consumed.substr(0, space + 1);
  }
  while (!consumed.empty()) {
    // Closing typographic quotes (U+2019, U+201D) are three bytes ending in 0x99 / 0x9D.
    if (consumed.size() >= 3 && consumed.substr(consumed.size() - 3, 2) == "\xE2\x80" &&
        (consumed.back() == '\x99' || consumed.back() == '\x9D')) {
      consumed.remove_suffix(3);
      continue;
    }
    if (!is_trailing_filler(consumed.back())) break;
    consumed.remove_suffix(1);
  }
  if (consumed.empty()) return 0;
  switch (consumed.back()) {
    case '.': return U'.';
    case '?': return U'?';
    case '!': return U'!';
    case ',': return U',';
    case ':': return U':';
    case ';': return U';';
    default: return 0;
  }
}

void phonemize_espeak(const LibespeakNg& espeak, const std::string& text, const PhonemeConfig& config,
                      std::vector<Sentence>& sentences) {
  // Setting a voice reads its files again; the one set last stays until another is asked for.
  static std::string current_voice;
  if (config.voice != current_voice) {
    // Forgotten before the attempt, so that after a failure even the previous voice is set again.
    current_voice.clear();
    if (espeak.set_voice_by_name(config.voice.c_str()) != EE_OK) throw std::runtime_error("Failed to set eSpeak-ng voice");
    current_voice = config.voice;
  }
  const PhonemeMap* map = default_phoneme_map(config.voice);

  // espeak-ng advances the pointer past each clause it translates, and clears it at the end.
  const std::string copy(text);
  const char* position = copy.c_str();
  // The last clause leaves the position null, so its length is measured up to here.
  const char* const end = copy.c_str() + copy.size();
  Sentence* sentence = nullptr;
  while (position != nullptr) {
    const char* clause_start = position;
    const void* cursor = position;
    const char* phonemes = espeak.text_to_phonemes(&cursor, espeakCHARS_AUTO, espeakPHONEMES_IPA);
    position = static_cast<const char*>(cursor);
    const Sentence clause = mapped(decomposed_code_points(phonemes), map);

    // The pointer is dropped at each sentence end and taken anew here, so growth of the vector
    // cannot leave it dangling. The loop runs at least once, so even empty text adds a sentence.
    if (sentence == nullptr) sentence = &sentences.emplace_back();
    if (config.keep_language_flags) {
      sentence->insert(sentence->end(), clause.begin(), clause.end());
    } else {
      append_without_language_flags(clause, *sentence);
    }

    const char* clause_end = position != nullptr ? position : end;
    const char32_t terminator = clause_terminator(
        std::string_view(clause_start, static_cast<std::size_t>(clause_end - clause_start)), position != nullptr);
    // A terminator of 0 adds nothing and leaves the sentence open. "Hi, you." becomes one
    // sentence: the first clause, comma, space, the second clause, period.
    if (terminator == U'.') sentence->push_back(config.period);
    if (terminator == U'?') sentence->push_back(config.question);
    if (terminator == U'!') sentence->push_back(config.exclamation);
    if (terminator == U',') sentence->insert(sentence->end(), {config.comma, config.space});
    if (terminator == U':') sentence->insert(sentence->end(), {config.colon, config.space});
    if (terminator == U';') sentence->insert(sentence->end(), {config.semicolon, config.space});
    if (terminator == U'.' || terminator == U'?' || terminator == U'!') sentence = nullptr;
  }
}

}  // namespace qb::piper_phonemize
