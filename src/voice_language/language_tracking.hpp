#pragma once
// Keeping the spoken language stable: within one utterance for interim transcripts, and across
// utterances for the session, so a single doubtful detection never flips it.

#include <cstdint>
#include <optional>
#include <string>

#include "voice_language/language_scores.hpp"

namespace qb::voice_language {

inline constexpr float kClearMargin = 0.3F;
inline constexpr std::uint8_t kConfirmationsToChange = 2;
inline constexpr unsigned kMinimumWordsToMoveSession = 3;

// The interim-transcript language of one hands-free utterance.
struct PartialLanguage {
  explicit PartialLanguage(std::string start) : language(std::move(start)) {}

  // One detection; the language changes after two consecutive clear ones agree on a new language.
  void observe(const LanguageScores& scores);

  std::string language;
  std::optional<std::string> pending;
  bool settled = false;
  std::uint8_t confirmations = 0;
};

// The language decodes fall back to, following the speaker across utterances.
struct SessionLanguage {
  explicit SessionLanguage(std::string start) : language(std::move(start)) {}

  // `margin`: how far the observed language led the detection (0 when it did not lead).
  void observe(const std::string& observed, unsigned words, float margin);

  std::string language;
  std::optional<std::string> pending;
};

}  // namespace qb::voice_language
