#pragma once
// Language codes from the tags the interface sends, the candidate list of one dictation, and the
// word count that decides whether an utterance is long enough to move the session language.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::voice_language {

inline constexpr std::string_view kFallbackLanguage = "en";

// 'en-US' -> 'en', ' pt_BR ' -> 'pt'; nothing for an empty tag or one with a non-letter.
std::optional<std::string> language_code(std::string_view tag);

// Pieces between Unicode whitespace that hold at least one letter or number.
unsigned word_count(std::string_view text);

struct SpeechLanguageSetup {
  std::vector<std::string> candidates;  // never empty; always holds session_language
  std::string session_language;
};

SpeechLanguageSetup speech_language_setup(const std::vector<std::string>& tags,
                                          const std::optional<std::string>& preferred_tag);

}  // namespace qb::voice_language
