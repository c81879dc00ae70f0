#pragma once
// The models generated at build time (tests/speech/models/generate_models.py) as the selection's
// paths would name them.

#include <filesystem>
#include <string>

#include "voice_models/model_store.hpp"

namespace qb::speech_testing {

inline const std::filesystem::path kModels = QB_SPEECH_MODELS;

// A Piper voice in `folder` of the generated models, without a lexicon.
inline voice_models::VoiceModelPaths piper_paths(const std::string& folder = "piper", const std::string& language = "en") {
  voice_models::VoiceModelPaths paths;
  paths.tts_model = kModels / folder / "model.onnx";
  paths.tts_data = kModels / folder / "model.onnx.json";
  paths.tokens = kModels / folder / "tokens.txt";
  paths.tts_language = language;
  paths.engine = voice_models::PiperEngine{};
  return paths;
}

// The generated Kokoro folder as the voice `voice_id` of the catalog.
inline voice_models::VoiceModelPaths kokoro_paths(const std::string& voice_id = "kokoro-heart-us",
                                                  std::uint32_t speaker_id = 3) {
  voice_models::VoiceModelPaths paths;
  paths.tts_model = kModels / "kokoro" / "model.onnx";
  paths.tts_data = kModels / "kokoro";
  paths.tokens = kModels / "kokoro" / "tokens.txt";
  paths.tts_language = "en";
  paths.engine = voice_models::KokoroEngine{voice_id, kModels / "kokoro" / "voices.bin", speaker_id};
  return paths;
}

}  // namespace qb::speech_testing
