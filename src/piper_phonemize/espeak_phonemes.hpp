#pragma once
// Text to IPA phonemes through espeak-ng 1.51, clause by clause: the voice is set, each clause
// is translated, decomposed (NFD), passed through the voice's phoneme map, cleared of the
// "(xx)" language-switch flags, and followed by the punctuation that ended it. "." "?" "!" end
// a sentence; "," ":" ";" are followed by a space and the sentence goes on.

#include <string>
#include <vector>

#include "platform/audio/libespeak_ng.hpp"

namespace qb::piper_phonemize {

using Sentence = std::vector<char32_t>;

struct PhonemeConfig {
  std::string voice = "en-us";
  char32_t period = U'.';
  char32_t comma = U',';
  char32_t question = U'?';
  char32_t exclamation = U'!';
  char32_t colon = U':';
  char32_t semicolon = U';';
  char32_t space = U' ';
  bool keep_language_flags = false;
};

// Appends the text's sentences to `sentences`. Throws std::runtime_error("Failed to set eSpeak-ng
// voice") when espeak-ng does not know the voice or was never initialised. The caller holds the
// phonemization lock: espeak-ng keeps global state.
void phonemize_espeak(const LibespeakNg& espeak, const std::string& text, const PhonemeConfig& config,
                      std::vector<Sentence>& sentences);

// The punctuation that ended a clause, read from the text espeak-ng consumed for it (1.51 does
// not report it): its last character other than white space and closing quotes or brackets,
// leaving out the start of the next clause that espeak-ng may have read when `more_follows`;
// 0 when it is none of the six clause marks.
char32_t clause_terminator(std::string_view consumed, bool more_follows);

}  // namespace qb::piper_phonemize
