#pragma once
// The model store on disk (`voice-models` in the application data directory): which models are
// downloaded, the saved choice of recognition model and voice in `selection.json`, the files a
// choice resolves to, and the integrity check of the chosen Whisper file with its `.verified`
// marker. Nothing is cached: every call looks at the disk again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "voice_models/model_catalog.hpp"

namespace qb::voice_models {

namespace fs = std::filesystem;

inline constexpr std::string_view kSelectionFile = "selection.json";
inline constexpr std::string_view kSelectionTemporaryFile = "selection.json.tmp";
inline constexpr std::string_view kVerifiedMarker = ".verified";

enum class VoiceModelKind { speech_to_text, text_to_speech, speech_detector };
std::string_view to_string(VoiceModelKind kind);

// One catalog row as the interface gets it.
struct VoiceModelStatus {
  std::string model_id;
  VoiceModelKind kind;
  std::optional<std::string> language;
  std::string name;
  std::string description;
  bool downloaded = false;
  bool selected = false;
  std::uint64_t download_bytes = 0;
  std::optional<std::string> download_group;
};
nlohmann::ordered_json to_json(const std::vector<VoiceModelStatus>& rows);

struct VoiceModelSelection {
  std::string speech_to_text;
  std::string text_to_speech;
  bool operator==(const VoiceModelSelection&) const = default;
};
VoiceModelSelection default_selection();
nlohmann::ordered_json to_json(const VoiceModelSelection& selection);

struct PiperEngine {};
struct KokoroEngine {
  std::string voice_id;
  fs::path voices;
  std::uint32_t speaker_id;
};
using TtsEngine = std::variant<PiperEngine, KokoroEngine>;

// The files of a valid selection.
struct VoiceModelPaths {
  fs::path speech_to_text_model;
  fs::path tts_model;
  fs::path tts_data;  // Piper: the voice's ".json"; Kokoro: the Kokoro folder
  fs::path tokens;
  std::string tts_language;
  std::optional<fs::path> lexicon;
  TtsEngine engine;

  // Whether a running synthesis worker fits: the Kokoro voice id, or the Piper model path.
  std::string voice_key() const;
};

// Every row in catalog order, or the selection's error (no partial catalog).
Result<std::vector<VoiceModelStatus>> catalog(const VoiceModelTable& table, const fs::path& root);

// The saved pair; the default pair when there is no `selection.json`.
Result<VoiceModelSelection> read_selection(const VoiceModelTable& table, const fs::path& root);
Result<void> validate_selection(const VoiceModelTable& table, const VoiceModelSelection& selection);
// Written beside the old file and renamed over it, so a reader sees the old or the new pair.
Result<void> write_selection(const VoiceModelTable& table, const fs::path& root, const VoiceModelSelection& selection);

Result<VoiceModelPaths> model_paths(const VoiceModelTable& table, const fs::path& root,
                                    const VoiceModelSelection& selection);
// The selected Whisper file once it has passed the integrity check.
Result<fs::path> require_speech_to_text_model(const VoiceModelTable& table, const fs::path& root,
                                              const VoiceModelSelection& selection);
// The selected voice's files once each required one exists.
Result<VoiceModelPaths> require_text_to_speech_model(const VoiceModelTable& table, const fs::path& root,
                                                     const VoiceModelSelection& selection);

std::optional<fs::path> speech_detector_model(const VoiceModelTable& table, const fs::path& root);
// "en" for an English-only Whisper model.
std::optional<std::string> speech_to_text_language(const VoiceModelTable& table, std::string_view id);
// All five files of the shared Kokoro download are there.
bool kokoro_is_downloaded(const fs::path& root);

// Lowercase hex SHA-256, read in 64 KiB blocks.
Result<std::string> sha256_file(const fs::path& path);
Result<void> mark_whisper_model_verified(const fs::path& model_file, const WhisperModelDefinition& definition);

// The choice after making `model_id` the selected model of its kind, saved.
Result<VoiceModelSelection> select_model(const VoiceModelTable& table, const fs::path& root,
                                         std::string_view model_id);

}  // namespace qb::voice_models
