#pragma once
// The local voice models the program knows: Whisper recognition models, Piper voices, Kokoro
// voices sharing one download, and the speech detector, each file with its address, exact size
// and SHA-256. The store functions take a table, so tests can name files of their own.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qb::voice_models {

struct WhisperModelDefinition {
  std::string_view id;
  std::string_view language;  // "multi", or "en" for English-only models
  std::string_view name;
  std::string_view description;
  std::string_view url;
  std::string_view sha256;
  std::string_view file_name;
  std::uint64_t size;
};

// An extra file downloaded beside a voice.
struct LexiconFile {
  std::string_view url;
  std::string_view sha256;
  std::uint64_t size;
};

inline constexpr std::string_view kPiperLexiconFile = "lexicon-en-us.txt";

struct TtsModelDefinition {
  std::string_view id;
  std::string_view language;
  std::string_view name;
  std::string_view description;
  std::string_view archive;  // a .tar.bz2 giving model_file, its ".json" and tokens.txt
  std::string_view sha256;
  std::string_view model_file;
  std::uint64_t archive_size;
  std::optional<LexiconFile> lexicon;
};

enum class KokoroLexicon { us_english, uk_english, none };

struct KokoroVoice {
  std::string_view id;
  std::string_view language;
  std::string_view name;
  std::string_view espeak_voice;
  std::uint32_t speaker_id;
  KokoroLexicon lexicon;
};

// The one archive that holds every Kokoro voice.
struct KokoroDownload {
  std::string_view archive;
  std::string_view url;
  std::string_view sha256;
  std::uint64_t size;
};

inline constexpr std::string_view kKokoroFolder = "kokoro-voices";
inline constexpr std::string_view kKokoroDescription = "Natural Kokoro voice. One download holds every Kokoro voice.";

struct SpeechDetectorDefinition {
  std::string_view file_name;
  std::string_view url;
  std::string_view sha256;
  std::uint64_t size;
};

inline constexpr std::string_view kSpeechDetectorId = "speech-detector";
inline constexpr std::string_view kSpeechDetectorName = "Speech detector";
inline constexpr std::string_view kSpeechDetectorDescription =
    "Tells speech from other sound, so a notification or music is not taken for words.";

struct VoiceModelTable {
  std::span<const WhisperModelDefinition> whisper;
  std::span<const TtsModelDefinition> piper;
  std::span<const KokoroVoice> kokoro;
  KokoroDownload kokoro_download;
  SpeechDetectorDefinition speech_detector;
  // Piper archives are fetched from "{tts_release_base}/{archive}".
  std::string_view tts_release_base;

  // Exact, case-sensitive id matches.
  const WhisperModelDefinition* whisper_definition(std::string_view id) const;
  const TtsModelDefinition* tts_definition(std::string_view id) const;
  const KokoroVoice* voice_by_id(std::string_view id) const;
};

// The catalog the program ships.
const VoiceModelTable& builtin_voice_models();

// Whether `sha256` is a usable pin: 64 lowercase hexadecimal digits. Anything else (an empty pin
// above all) means the file cannot be checked, so it is never fetched.
bool is_pinned_digest(std::string_view sha256);

}  // namespace qb::voice_models
