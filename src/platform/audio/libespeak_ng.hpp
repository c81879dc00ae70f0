#pragma once
// espeak-ng, loaded when the program first turns text into phonemes.

#include <espeak-ng/speak_lib.h>

#include "base/result.hpp"

namespace qb {

struct LibespeakNg {
  decltype(&espeak_Initialize) initialize;
  decltype(&espeak_SetVoiceByName) set_voice_by_name;
  decltype(&espeak_TextToPhonemes) text_to_phonemes;
};

// The library, loaded once for the process; or why it cannot be.
Result<const LibespeakNg*> load_libespeak_ng();

}  // namespace qb
