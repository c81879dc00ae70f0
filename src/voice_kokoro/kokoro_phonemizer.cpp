/*
 * Turns text into sequences of Unicode code points, one per sentence, for a speech model. Creation
 * loads the symbol table and, for English, a pronunciation list; phonemize then cuts the text into
 * sentences and sends each down the list path or straight to espeak-ng. On the list path, words
 * that are not found collect in a pending run, which is flushed before anything else is written,
 * so the output keeps the order of the text. Both paths end in the same filter against the symbol
 * table. Text is UTF-32 where single characters are examined, and UTF-8 for list keys and
 * espeak-ng.
 */
#include "voice_kokoro/kokoro_phonemizer.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "piper_phonemize/piper_phonemize.hpp"
#include "service_manager/service_files.hpp"

namespace qb::voice_kokoro {
namespace {

using voice_models::KokoroLexicon;

std::u32string to_utf32(const std::string& text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  std::u32string out;
  // ICU stores UTF-16, so a character outside the basic plane takes two units; moveIndex32 steps
  // over both and it becomes one element here.
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    out.push_back(static_cast<char32_t>(unicode.char32At(i)));
  }
  return out;
}

std::string to_utf8(const std::u32string& text) {
  std::string out;
  icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()))
      .toUTF8String(out);
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::u32string trimmed(const std::u32string& text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && is_white_space(text[start])) ++start;
  while (end > start && is_white_space(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// The root locale makes the result the same on every system. Under Turkish rules "I" would become
// a dotless "ı" and miss its entry in the list.
std::string lower_case(const std::u32string& word) {
  std::string lowered;
  icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(word.data()), static_cast<int32_t>(word.size()))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

// Built anew rather than replaced in place: GCC 12 at -O3 reports a false -Wrestrict inside
// std::string::replace.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  // The search resumes after each match in the source text, so inserted text is never searched
  // again. `from` must not be empty, or the search would not advance.
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    result.append(text, start, at - start);
    result.append(to);
  }
  result.append(text, start, std::string::npos);
  text = std::move(result);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Adds a space only where one is missing. Punctuation is appended without it, so a word, a comma
// and a word come out as "a, b".
void append_separated(std::string& output, const std::string& phonemes) {
  if (!output.empty() && output.back() != ' ') output += ' ';
  output += phonemes;
}

Result<std::string> read_utf8(const std::filesystem::path& path, const char* failure) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(failure);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // One invalid byte rejects the whole file, not just its line.
  if (in.bad() || !is_valid_utf8(bytes)) return fail(failure);
  return bytes;
}

// The file's lines without their line endings.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // The views point into `text`, so the caller must keep it alive while using them. A final
  // newline adds no extra line, but a blank line in the middle is kept as an empty view.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Either a whole word or a single character that is neither part of a word nor white space.
struct Piece {
  std::u32string text;
  bool is_word;
};

std::vector<Piece> english_pieces(const std::u32string& sentence) {
  std::vector<Piece> pieces;
  std::u32string word;
  const auto end_word = [&] {
    if (!word.empty()) pieces.push_back({std::exchange(word, {}), true});
  };
  for (std::size_t i = 0; i < sentence.size(); ++i) {
    const char32_t c = sentence[i];
    // An apostrophe or hyphen belongs to a word only with a word before it and a letter or number
    // after it: "don't" stays whole, "dogs' " gives "dogs" and "'", and "-5" gives "-" and "5".
    const bool joins_word = (c == U'\'' || c == U'\u2019' || c == U'-') && !word.empty() &&
                            i + 1 < sentence.size() && is_alphanumeric(sentence[i + 1]);
    if (is_alphanumeric(c) || joins_word) {
      word.push_back(c);
    } else if (is_white_space(c)) {
      end_word();
    } else {
      end_word();
      pieces.push_back({std::u32string(1, c), false});
    }
  }
  end_word();
  return pieces;
}

}  // namespace

std::string espeak(const std::string& text, const std::string& voice) {
  const auto sentences = piper_phonemize::phonemize_to_string(text, voice);
  if (!sentences) return {};
  std::string joined;
  for (const std::string& sentence : *sentences) {
    if (!joined.empty()) joined += ' ';
    joined += sentence;
  }
  return joined;
}

Result<Symbols> read_symbols(const std::filesystem::path& path) {
  auto text = read_utf8(path, "Unable to read the Kokoro voice symbols.");
  if (!text) return std::move(text).take_error();
  Symbols symbols;
  for (const std::string_view line : lines_of(*text)) {
    // The last space separates the id, so a line such as " 16" leaves an empty symbol, which
    // stands for the space. Symbols of more than one character are passed over.
    const std::size_t space = line.rfind(' ');
    const std::u32string candidate = to_utf32(std::string(space == std::string_view::npos ? line : line.substr(0, space)));
    if (candidate.empty()) symbols.insert(U' ');
    if (candidate.size() == 1) symbols.insert(candidate.front());
  }
  return symbols;
}

Result<Lexicon> read_lexicon(const std::filesystem::path& path) {
  auto text = read_utf8(path, "Unable to read the Kokoro pronunciation list.");
  if (!text) return std::move(text).take_error();
  Lexicon lexicon;
  for (const std::string_view line : lines_of(*text)) {
    // Only the first space ends the word: "cat k æ t" is stored as "kæt" under "cat". Lines
    // without a space are skipped.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    std::string phonemes(line.substr(space + 1));
    std::erase(phonemes, ' ');
    lexicon.insert_or_assign(std::string(line.substr(0, space)), std::move(phonemes));
  }
  return lexicon;
}

std::vector<std::u32string> split_sentences(const std::u32string& text) {
  std::vector<std::u32string> sentences;
  const auto keep = [&](const std::u32string& piece) {
    std::u32string sentence = trimmed(piece);
    if (!sentence.empty()) sentences.push_back(std::move(sentence));
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool ends = c == U'.' || c == U'!' || c == U'?' || c == U'\u2026';
    // The look at the next character keeps "3.5" whole and cuts "Wait... what" only after the
    // third dot.
    if (ends && (i + 1 == text.size() || is_white_space(text[i + 1]))) {
      keep(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // Keeps a last sentence without an end mark. When the text ended with one, this piece is empty
  // and is dropped.
  keep(text.substr(start));
  return sentences;
}

Result<KokoroPhonemizer> KokoroPhonemizer::create(const voice_models::KokoroVoice& voice,
                                                  const std::filesystem::path& model_dir,
                                                  EspeakPhonemes espeak_phonemes) {
  auto symbols = read_symbols(model_dir / "tokens.txt");
  if (!symbols) return std::move(symbols).take_error();
  // A voice without a list gets an empty lexicon, which phonemize never consults because it goes
  // by the same kind.
  auto lexicon = voice.lexicon == KokoroLexicon::none ? Result<Lexicon>(Lexicon{})
                 : voice.lexicon == KokoroLexicon::us_english ? read_lexicon(model_dir / "lexicon-us-en.txt")
                                                              : read_lexicon(model_dir / "lexicon-gb-en.txt");
  if (!lexicon) return std::move(lexicon).take_error();
  return KokoroPhonemizer(std::string(voice.espeak_voice), std::move(lexicon).value(), std::move(symbols).value(),
                          voice.lexicon, std::move(espeak_phonemes));
}

Result<std::vector<std::vector<std::int32_t>>> KokoroPhonemizer::phonemize(const std::string& text) const {
  std::vector<std::vector<std::int32_t>> sequences;
  for (const std::u32string& sentence : split_sentences(to_utf32(text))) {
    const std::string phonemes =
        kind_ == KokoroLexicon::none ? espeak_phonemes(sentence) : english_phonemes(sentence);
    std::vector<std::int32_t> sequence = known_symbols(phonemes);
    // Also true for an empty sequence, so a sentence with no known symbol is dropped as well. The
    // call fails only when no sentence is left.
    const bool only_spaces = std::all_of(sequence.begin(), sequence.end(), [](std::int32_t c) { return c == U' '; });
    if (!only_spaces) sequences.push_back(std::move(sequence));
  }
  if (sequences.empty()) return fail(kKokoroPhonemizeFailed);
  return sequences;
}

// Looks each word up and writes its phonemes, while punctuation is copied through unchanged.
// Unknown words wait in `pending` until a known word, a punctuation character or the end of the
// sentence forces them out.
std::string KokoroPhonemizer::english_phonemes(const std::u32string& sentence) const {
  std::string output;
  std::string pending;
  for (const Piece& piece : english_pieces(sentence)) {
    if (!piece.is_word) {
      flush_unknown(pending, output);
      output += to_utf8(piece.text);
      continue;
    }
    std::string key = lower_case(piece.text);
    // The list is searched with a plain apostrophe, so a word typed with the curly one is found
    // too.
    replace_all(key, "\u2019", "'");
    std::optional<std::string> phonemes;
    if (const auto found = lexicon_.find(key); found != lexicon_.end()) {
      phonemes = found->second;
    } else if (ends_with(key, "'s")) {
      // Tried only when the full form has no entry: "dog's" then takes the phonemes of "dog" with
      // "z" added.
      const auto stem = lexicon_.find(key.substr(0, key.size() - 2));
      if (stem != lexicon_.end()) phonemes = stem->second + "z";
    }
    if (!phonemes) {
      if (!pending.empty()) pending += ' ';
      // The original spelling is kept, not the lowercased key, and neighbouring unknown words
      // reach espeak-ng together as one run.
      pending += to_utf8(piece.text);
      continue;
    }
    flush_unknown(pending, output);
    append_separated(output, *phonemes);
  }
  flush_unknown(pending, output);
  return to_utf8(trimmed(to_utf32(output)));
}

// Must run before anything else is added to `output`, or the waiting words would land after text
// that follows them. It clears `pending`, so a second call does nothing.
void KokoroPhonemizer::flush_unknown(std::string& pending, std::string& output) const {
  if (pending.empty()) return;
  std::string phonemes = espeak_(pending, espeak_voice_);
  replace_all(phonemes, "\u0329", "");
  static constexpr std::pair<std::string_view, std::string_view> kShared[] = {
      {"eɪ", "A"}, {"aɪ", "I"}, {"aʊ", "W"}, {"ɔɪ", "Y"}, {"dʒ", "ʤ"}, {"tʃ", "ʧ"},
      {"ɐ", "ə"},  {"ᵻ", "ɪ"},  {"x", "k"},  {"ç", "k"},  {"ɬ", "l"},  {"r", "ɹ"}};
  static constexpr std::pair<std::string_view, std::string_view> kUk[] = {{"əʊ", "Q"}};
  // Order matters: "ɜː" has to be rewritten to "ɜɹ" before the last entry removes every remaining
  // "ː". Thus "bɜːd" becomes "bɜɹd", not "bɜd".
  static constexpr std::pair<std::string_view, std::string_view> kUs[] = {
      {"oʊ", "O"}, {"ɚ", "əɹ"}, {"ɝ", "ɜɹ"}, {"ɜː", "ɜɹ"}, {"ː", ""}};
  for (const auto& [from, to] : kShared) replace_all(phonemes, from, to);
  // UK output keeps its length marks; the other table removes them.
  if (kind_ == KokoroLexicon::uk_english) {
    for (const auto& [from, to] : kUk) replace_all(phonemes, from, to);
  } else {
    for (const auto& [from, to] : kUs) replace_all(phonemes, from, to);
  }
  append_separated(output, phonemes);
  pending.clear();
}

// Takes the sentence whole, punctuation included, and rewrites only single symbols; the English
// diphthong replacements are not applied here.
std::string KokoroPhonemizer::espeak_phonemes(const std::u32string& sentence) const {
  std::string phonemes = espeak_(to_utf8(sentence), espeak_voice_);
  replace_all(phonemes, "ʲ", "j");
  replace_all(phonemes, "r", "ɹ");
  replace_all(phonemes, "x", "k");
  replace_all(phonemes, "ɬ", "l");
  return phonemes;
}

std::vector<std::int32_t> KokoroPhonemizer::known_symbols(const std::string& phonemes) const {
  std::vector<std::int32_t> sequence;
  for (const char32_t c : to_utf32(phonemes)) {
    // The sequence holds the code points themselves, not the ids from the symbol file: "a" is
    // stored as 97.
    if (symbols_.contains(c)) sequence.push_back(static_cast<std::int32_t>(c));
  }
  return sequence;
}

}  // namespace qb::voice_kokoro
