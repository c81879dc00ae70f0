/*
 * Finds sherpa-onnx, opens it and binds its functions for speech synthesis, voice activity
 * detection and resampling into one table. bundled_library picks the path, open_libsherpa_onnx
 * binds the names, and load_libsherpa_onnx runs both on its first call and keeps the result, good
 * or bad, for the life of the process.
 */
#include "platform/audio/libsherpa_onnx.hpp"

#include <filesystem>
#include <string>

#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

// The table points into the library's code, so the two are kept and moved together.
struct LoadedLibsherpaOnnx {
  SharedLibrary library;
  LibsherpaOnnx functions;
};

// The copy in lib/ beside the running program; the library's own name (the loader's search) when
// there is none. An absolute path also holds where the loader would not search the program's run
// path, as under the address sanitizer, whose dlopen is the caller.
std::string bundled_library(const char* name) {
  // With an error_code the filesystem calls report failure here instead of throwing; either
  // failure falls back to the bare name.
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return name;
  // A program at /opt/app/run gives /opt/app/lib/libsherpa-onnx-c-api.so. The link names the real
  // program file, so a start through a symlink or from another working directory finds the same
  // folder.
  const auto beside = program.parent_path() / "lib" / name;
  if (!std::filesystem::is_regular_file(beside, error)) return name;
  return beside.string();
}

Result<LoadedLibsherpaOnnx> open_libsherpa_onnx() {
  auto library = SharedLibrary::open(bundled_library(kSherpaOnnxLibrary));
  if (!library) return std::move(library).take_error();
  LibsherpaOnnx f{};
  // One missing name fails the whole load, so a library that lacks a single function is refused,
  // not used in part.
  QB_TRY(library->bind("SherpaOnnxCreateOfflineTts", f.create_offline_tts));
  QB_TRY(library->bind("SherpaOnnxDestroyOfflineTts", f.destroy_offline_tts));
  QB_TRY(library->bind("SherpaOnnxOfflineTtsSampleRate", f.offline_tts_sample_rate));
  QB_TRY(library->bind("SherpaOnnxOfflineTtsLang", f.offline_tts_lang));
  QB_TRY(library->bind("SherpaOnnxDestroyOfflineTtsLang", f.destroy_offline_tts_lang));
  QB_TRY(library->bind("SherpaOnnxOfflineTtsGenerateWithConfig", f.offline_tts_generate_with_config));
  QB_TRY(library->bind("SherpaOnnxDestroyOfflineTtsGeneratedAudio", f.destroy_offline_tts_generated_audio));
  QB_TRY(library->bind("SherpaOnnxCreateVoiceActivityDetector", f.create_voice_activity_detector));
  QB_TRY(library->bind("SherpaOnnxDestroyVoiceActivityDetector", f.destroy_voice_activity_detector));
  QB_TRY(library->bind("SherpaOnnxVoiceActivityDetectorAcceptWaveform", f.voice_activity_detector_accept_waveform));
  QB_TRY(library->bind("SherpaOnnxVoiceActivityDetectorEmpty", f.voice_activity_detector_empty));
  QB_TRY(library->bind("SherpaOnnxVoiceActivityDetectorDetected", f.voice_activity_detector_detected));
  QB_TRY(library->bind("SherpaOnnxVoiceActivityDetectorPop", f.voice_activity_detector_pop));
  QB_TRY(library->bind("SherpaOnnxVoiceActivityDetectorReset", f.voice_activity_detector_reset));
  QB_TRY(library->bind("SherpaOnnxCreateLinearResampler", f.create_linear_resampler));
  QB_TRY(library->bind("SherpaOnnxDestroyLinearResampler", f.destroy_linear_resampler));
  QB_TRY(library->bind("SherpaOnnxLinearResamplerReset", f.linear_resampler_reset));
  QB_TRY(library->bind("SherpaOnnxLinearResamplerResample", f.linear_resampler_resample));
  QB_TRY(library->bind("SherpaOnnxLinearResamplerResampleFree", f.linear_resampler_resample_free));
  return LoadedLibsherpaOnnx{std::move(library).value(), f};
}

}  // namespace

Result<const LibsherpaOnnx*> load_libsherpa_onnx() {
  static const Result<LoadedLibsherpaOnnx> loaded = open_libsherpa_onnx();
  // The static is const, so its error stays in place for the next caller.
  if (!loaded) return fail(loaded.error());
  return &loaded->functions;
}

}  // namespace qb
