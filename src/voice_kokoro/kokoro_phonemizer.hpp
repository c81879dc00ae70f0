#pragma once
// Text to the phoneme code points a Kokoro model reads, one sequence per sentence. English voices
// look words up in the US or UK pronunciation list and hand the words it lacks, in runs, to
// espeak-ng; other languages go through espeak-ng whole. espeak-ng's IPA is rewritten to the
// model's symbols, and every character the model has no token for is dropped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "voice_models/model_catalog.hpp"

namespace qb::voice_kokoro {

inline constexpr const char* kKokoroPhonemizeFailed = "Unable to phonemize local speech for a Kokoro voice.";

// The phonemes of every sentence of a text for an espeak-ng voice, joined with single spaces;
// empty when espeak-ng gives nothing.
using EspeakPhonemes = std::function<std::string(const std::string& text, const std::string& voice)>;
std::string espeak(const std::string& text, const std::string& voice);

using Symbols = std::unordered_set<char32_t>;
using Lexicon = std::unordered_map<std::string, std::string>;

// The one-character symbols of a `tokens.txt` ("<symbol> <id>" a line; an empty symbol is the space).
Result<Symbols> read_symbols(const std::filesystem::path& path);
// "<word> <phonemes>" a line; the phonemes lose their spaces; a later line for a word wins.
Result<Lexicon> read_lexicon(const std::filesystem::path& path);

class KokoroPhonemizer {
 public:
  // Reads `tokens.txt` and the voice's pronunciation list from the model folder.
  static Result<KokoroPhonemizer> create(const voice_models::KokoroVoice& voice, const std::filesystem::path& model_dir,
                                         EspeakPhonemes espeak_phonemes = espeak);

  // One sequence per sentence, each with at least one symbol other than a space.
  Result<std::vector<std::vector<std::int32_t>>> phonemize(const std::string& text) const;

  std::string english_phonemes(const std::u32string& sentence) const;
  std::string espeak_phonemes(const std::u32string& sentence) const;

 private:
  KokoroPhonemizer(std::string espeak_voice, Lexicon lexicon, Symbols symbols, voice_models::KokoroLexicon kind,
                   EspeakPhonemes espeak_phonemes)
      : espeak_voice_(std::move(espeak_voice)),
        lexicon_(std::move(lexicon)),
        symbols_(std::move(symbols)),
        kind_(kind),
        espeak_(std::move(espeak_phonemes)) {}

  void flush_unknown(std::string& pending, std::string& output) const;
  std::vector<std::int32_t> known_symbols(const std::string& phonemes) const;

  std::string espeak_voice_;
  Lexicon lexicon_;
  Symbols symbols_;
  voice_models::KokoroLexicon kind_;
  EspeakPhonemes espeak_;
};

// The text cut after ".", "!", "?" or "…" where white space or the end follows; pieces trimmed,
// empty ones dropped.
std::vector<std::u32string> split_sentences(const std::u32string& text);

}  // namespace qb::voice_kokoro
