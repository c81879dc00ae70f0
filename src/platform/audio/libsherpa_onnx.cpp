#include "platform/audio/libsherpa_onnx.hpp"

#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

struct LoadedLibsherpaOnnx {
  SharedLibrary library;
  LibsherpaOnnx functions;
};

Result<LoadedLibsherpaOnnx> open_libsherpa_onnx() {
  // Found through the program's run path, its lib/ folder.
  auto library = SharedLibrary::open(kSherpaOnnxLibrary);
  if (!library) return std::move(library).take_error();
  LibsherpaOnnx f{};
  QB_TRY(library->bind("SherpaOnnxCreateOfflineTts", f.create_offline_tts));
  QB_TRY(library->bind("SherpaOnnxDestroyOfflineTts", f.destroy_offline_tts));
  QB_TRY(library->bind("SherpaOnnxOfflineTtsSampleRate", f.offline_tts_sample_rate));
  QB_TRY(library->bind("SherpaOnnxOfflineTtsLang", f.offline_tts_lang));
  QB_TRY(library->bind("SherpaOnnxDestroyOfflineTtsLang", f.destroy_offline_tts_lang));
  QB_TRY(library->bind("SherpaOnnxOfflineTtsGenerateWithConfig", f.offline_tts_generate_with_config));
  QB_TRY(library->bind("SherpaOnnxDestroyOfflineTtsGeneratedAudio", f.destroy_offline_tts_generated_audio));
  return LoadedLibsherpaOnnx{std::move(library).value(), f};
}

}  // namespace

Result<const LibsherpaOnnx*> load_libsherpa_onnx() {
  static const Result<LoadedLibsherpaOnnx> loaded = open_libsherpa_onnx();
  if (!loaded) return fail(loaded.error());
  return &loaded->functions;
}

}  // namespace qb
