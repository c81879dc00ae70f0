#pragma once
// Tells speech from other sound in blocks of microphone audio, so loud noise alone does not
// start an utterance.

#include <span>

namespace qb::voice_vad {

class SpeechGate {
 public:
  virtual ~SpeechGate() = default;
  // Whether speech is heard now, after this block (mono samples at the gate's input rate).
  virtual bool hears_speech(std::span<const float> samples) = 0;
  // Forgets everything heard so far.
  virtual void reset() = 0;
};

}  // namespace qb::voice_vad
