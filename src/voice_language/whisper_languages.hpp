#pragma once
// The recognizer's language ids: the position of each language code in its fixed table. Known
// without loading a model.

#include <array>
#include <optional>
#include <string_view>

namespace qb::voice_language {

inline constexpr std::array<std::string_view, 100> kWhisperLanguages{
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

// The id of `code`, or nothing for a language the recognizer does not know.
constexpr std::optional<std::size_t> whisper_lang_id(std::string_view code) {
  for (std::size_t id = 0; id < kWhisperLanguages.size(); ++id) {
    if (kWhisperLanguages[id] == code) return id;
  }
  return std::nullopt;
}

}  // namespace qb::voice_language
