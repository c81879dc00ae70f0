/*
 * Binds three espeak-ng functions at run time and hands out one shared table of them; the first
 * call opens the library, and later calls reuse its outcome, success or failure.
 */
#include "platform/audio/libespeak_ng.hpp"

#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

struct LoadedLibespeakNg {
  // Kept beside the table, whose pointers lead into this library's code.
  SharedLibrary library;
  LibespeakNg functions;
};

Result<LoadedLibespeakNg> open_libespeak_ng() {
  auto library = SharedLibrary::open("libespeak-ng.so.1");
  if (!library) return std::move(library).take_error();
  LibespeakNg f{};
  QB_TRY(library->bind("espeak_Initialize", f.initialize));
  QB_TRY(library->bind("espeak_SetVoiceByName", f.set_voice_by_name));
  QB_TRY(library->bind("espeak_TextToPhonemes", f.text_to_phonemes));
  return LoadedLibespeakNg{std::move(library).value(), f};
}

}  // namespace

Result<const LibespeakNg*> load_libespeak_ng() {
  static const Result<LoadedLibespeakNg> loaded = open_libespeak_ng();
  if (!loaded) return fail(loaded.error());
  return &loaded->functions;
}

}  // namespace qb
