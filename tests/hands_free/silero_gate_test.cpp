// The Silero speech gate on sherpa-onnx's detector: a spoken phrase is heard, white noise of the
// same loudness is not.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../unit/file_test_support.hpp"
#include "../voice/speech_audio.hpp"
#include "voice_vad/silero_gate.hpp"

namespace qb::voice_vad {
namespace {

// Needs at least one sample: an empty vector gives 0/0, which is NaN.
float rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

// How many 20 ms blocks of `samples` the gate hears as speech.
std::size_t heard_blocks(SpeechGate& gate, const std::vector<float>& samples, std::uint32_t rate) {
  // The block length follows the recording's rate: 48 000 Hz gives 960 samples, 22 050 Hz gives
  // 441.
  const std::size_t block = rate / 50;
  std::size_t heard = 0;
  // A tail shorter than one block is not sent to the gate: with blocks of 441, a signal of 1000
  // samples makes two blocks and leaves 118 samples out.
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    heard += gate.hears_speech(std::span<const float>(samples).subspan(at, block)) ? 1 : 0;
  }
  return heard;
}

TEST(SileroGate, HearsSpeechButNotNoiseOfTheSameLoudness) {
  testing_files::TemporaryDirectory folder;
  const auto wav = folder.path() / "phrase.wav";
  ASSERT_TRUE(testing_support::speak_to_wav(wav, "Please open the project settings and read me the last message."));
  auto speech = testing_support::read_pcm16_wav(wav);
  ASSERT_TRUE(speech);
  ASSERT_NE(speech->sample_rate, 16000u) << "the gate's resampler is part of what is tested";

  auto library = load_libsherpa_onnx();
  ASSERT_TRUE(library) << library.error();
  auto gate = SileroGate::create(QB_SILERO_MODEL, speech->sample_rate);
  ASSERT_TRUE(gate) << gate.error();
  // More than 20 blocks of 20 ms means that over 0.4 s of the phrase was taken for speech.
  EXPECT_GT(heard_blocks(**gate, speech->samples, speech->sample_rate), 20u);

  (*gate)->reset();
  std::mt19937 random(3);
  // Around a mean of zero the standard deviation is the RMS, so the noise is as loud as the phrase
  // averaged over its whole length, pauses included.
  std::normal_distribution<float> noise(0.0F, rms(speech->samples));
  std::vector<float> hiss(speech->samples.size());
  for (auto& sample : hiss) sample = noise(random);
  // Stricter than the speech check: a single block heard in the noise fails the test.
  EXPECT_EQ(heard_blocks(**gate, hiss, speech->sample_rate), 0u);
}

TEST(SileroGate, AMissingModelCannotBeLoaded) {
  auto gate = SileroGate::create("/nonexistent/silero_vad.onnx", 16000);
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error(), "Unable to load the speech detector.");
}

}  // namespace
}  // namespace qb::voice_vad
