#pragma once
// sherpa-onnx (with the ONNX Runtime beside it in the program's lib/ folder), loaded when the
// program first synthesizes speech.

#include <memory>

#include "platform/audio/sherpa_onnx_api.hpp"
#include "base/result.hpp"

namespace qb {

inline constexpr const char* kSherpaOnnxLibrary = "libsherpa-onnx-c-api.so";

struct LibsherpaOnnx {
  decltype(&SherpaOnnxCreateOfflineTts) create_offline_tts;
  decltype(&SherpaOnnxDestroyOfflineTts) destroy_offline_tts;
  decltype(&SherpaOnnxOfflineTtsSampleRate) offline_tts_sample_rate;
  decltype(&SherpaOnnxOfflineTtsLang) offline_tts_lang;
  decltype(&SherpaOnnxDestroyOfflineTtsLang) destroy_offline_tts_lang;
  decltype(&SherpaOnnxOfflineTtsGenerateWithConfig) offline_tts_generate_with_config;
  decltype(&SherpaOnnxDestroyOfflineTtsGeneratedAudio) destroy_offline_tts_generated_audio;
};

// The library, loaded once for the process; or why it cannot be.
Result<const LibsherpaOnnx*> load_libsherpa_onnx();

// A loaded engine, destroyed by the library that made it.
struct OfflineTtsDestroy {
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxOfflineTts* tts) const { library->destroy_offline_tts(tts); }
};
using OfflineTts = std::unique_ptr<const SherpaOnnxOfflineTts, OfflineTtsDestroy>;

struct GeneratedAudioDestroy {
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxGeneratedAudio* audio) const { library->destroy_offline_tts_generated_audio(audio); }
};
using GeneratedAudio = std::unique_ptr<const SherpaOnnxGeneratedAudio, GeneratedAudioDestroy>;

struct OfflineTtsLangDestroy {
  const LibsherpaOnnx* library;
  void operator()(const char* lang) const { library->destroy_offline_tts_lang(lang); }
};
using OfflineTtsLang = std::unique_ptr<const char, OfflineTtsLangDestroy>;

}  // namespace qb
