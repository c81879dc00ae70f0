/*
 * Declares the table of sherpa-onnx functions that load_libsherpa_onnx returns, and owning handles
 * for what those functions create. Each handle is a unique_ptr whose deleter holds a pointer to
 * the table, so an object goes back to the library that allocated it. Load the table first, then
 * wrap each raw pointer together with a deleter made from it; a null pointer may be wrapped as
 * well, since unique_ptr skips the deleter for null.
 */
#pragma once
// sherpa-onnx (with the ONNX Runtime beside it in the program's lib/ folder), loaded when the
// program first synthesizes speech or listens hands-free.

#include <memory>

#include "platform/audio/sherpa_onnx_api.hpp"
#include "base/result.hpp"

namespace qb {

// A bare file name: libsherpa_onnx.cpp puts the bundled folder in front of it, or leaves it to the
// loader's search.
inline constexpr const char* kSherpaOnnxLibrary = "libsherpa-onnx-c-api.so";

// decltype takes the signatures from sherpa_onnx_api.hpp without calling or linking the functions.
// A new member also needs its bind in open_libsherpa_onnx, or it stays null.
struct LibsherpaOnnx {
  decltype(&SherpaOnnxCreateOfflineTts) create_offline_tts;
  decltype(&SherpaOnnxDestroyOfflineTts) destroy_offline_tts;
  decltype(&SherpaOnnxOfflineTtsSampleRate) offline_tts_sample_rate;
  decltype(&SherpaOnnxOfflineTtsLang) offline_tts_lang;
  decltype(&SherpaOnnxDestroyOfflineTtsLang) destroy_offline_tts_lang;
  decltype(&SherpaOnnxOfflineTtsGenerateWithConfig) offline_tts_generate_with_config;
  decltype(&SherpaOnnxDestroyOfflineTtsGeneratedAudio) destroy_offline_tts_generated_audio;
  decltype(&SherpaOnnxCreateVoiceActivityDetector) create_voice_activity_detector;
  decltype(&SherpaOnnxDestroyVoiceActivityDetector) destroy_voice_activity_detector;
  decltype(&SherpaOnnxVoiceActivityDetectorAcceptWaveform) voice_activity_detector_accept_waveform;
  decltype(&SherpaOnnxVoiceActivityDetectorEmpty) voice_activity_detector_empty;
  decltype(&SherpaOnnxVoiceActivityDetectorDetected) voice_activity_detector_detected;
  decltype(&SherpaOnnxVoiceActivityDetectorPop) voice_activity_detector_pop;
  decltype(&SherpaOnnxVoiceActivityDetectorReset) voice_activity_detector_reset;
  decltype(&SherpaOnnxCreateLinearResampler) create_linear_resampler;
  decltype(&SherpaOnnxDestroyLinearResampler) destroy_linear_resampler;
  decltype(&SherpaOnnxLinearResamplerReset) linear_resampler_reset;
  decltype(&SherpaOnnxLinearResamplerResample) linear_resampler_resample;
  decltype(&SherpaOnnxLinearResamplerResampleFree) linear_resampler_resample_free;
};

// The library, loaded once for the process; or why it cannot be.
Result<const LibsherpaOnnx*> load_libsherpa_onnx();

// A loaded engine, destroyed by the library that made it.
struct OfflineTtsDestroy {
  // Null in a default-constructed handle, so assign such a handle a whole new one; reset would set
  // the object but leave this null.
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxOfflineTts* tts) const { library->destroy_offline_tts(tts); }
};
using OfflineTts = std::unique_ptr<const SherpaOnnxOfflineTts, OfflineTtsDestroy>;

// The samples go with this record, so they must be used or copied before the handle is destroyed.
struct GeneratedAudioDestroy {
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxGeneratedAudio* audio) const { library->destroy_offline_tts_generated_audio(audio); }
};
using GeneratedAudio = std::unique_ptr<const SherpaOnnxGeneratedAudio, GeneratedAudioDestroy>;

// The string is the library's allocation, so unique_ptr's default delete would be wrong for it.
struct OfflineTtsLangDestroy {
  const LibsherpaOnnx* library;
  void operator()(const char* lang) const { library->destroy_offline_tts_lang(lang); }
};
using OfflineTtsLang = std::unique_ptr<const char, OfflineTtsLangDestroy>;

struct VoiceActivityDetectorDestroy {
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxVoiceActivityDetector* detector) const {
    library->destroy_voice_activity_detector(detector);
  }
};
using VoiceActivityDetector = std::unique_ptr<const SherpaOnnxVoiceActivityDetector, VoiceActivityDetectorDestroy>;

struct LinearResamplerDestroy {
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxLinearResampler* resampler) const { library->destroy_linear_resampler(resampler); }
};
using LinearResamplerHandle = std::unique_ptr<const SherpaOnnxLinearResampler, LinearResamplerDestroy>;

// Frees the output of one resampling call; the resampler itself has its own handle and lives on.
struct ResampleOutFree {
  const LibsherpaOnnx* library;
  void operator()(const SherpaOnnxResampleOut* output) const { library->linear_resampler_resample_free(output); }
};
using ResampleOut = std::unique_ptr<const SherpaOnnxResampleOut, ResampleOutFree>;

}  // namespace qb
