// Cutting the microphone signal into utterances, with a stand-in speech gate whose answer the
// test sets.

#include <gtest/gtest.h>

#include <cmath>

#include "voice_audio/auto_capture_buffer.hpp"

namespace qb {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::size_t kBlock = 320;  // 20 ms

// Answers through pointers into the fixture, because the buffer owns the gate: a test can still
// change the answer or count the resets after handing it over.
class FakeGate final : public voice_vad::SpeechGate {
 public:
  explicit FakeGate(bool* hears, int* resets) : hears_(hears), resets_(resets) {}
  bool hears_speech(std::span<const float>) override { return *hears_; }
  void reset() override { ++*resets_; }

 private:
  bool* hears_;
  int* resets_;
};

// A block whose RMS is exactly `level` (constant magnitude, alternating sign).
std::vector<float> block(float level, std::size_t length = kBlock) {
  std::vector<float> samples(length);
  // Each sample has the same square, which makes the RMS equal the level. A block of even length
  // ends on the negative value.
  for (std::size_t i = 0; i < length; ++i) samples[i] = (i % 2 ? -level : level);
  return samples;
}

class CaptureBuffer : public testing::Test {
 protected:
  // The pause of 3000 ms is 48 000 samples at 16 kHz, or 150 blocks of silence.
  AutoCaptureBuffer buffer_{kRate, 3000, std::make_unique<FakeGate>(&hears_, &resets_)};
  bool hears_ = true;
  int resets_ = 0;

  void push(float level, std::size_t blocks = 1, std::size_t length = kBlock) {
    for (std::size_t i = 0; i < blocks; ++i) buffer_.push_samples(block(level, length));
  }
  // SpeechStarted entries share the list with finished utterances, so its plain size would count
  // both.
  std::size_t utterances() const {
    return static_cast<std::size_t>(std::count_if(buffer_.notifications.begin(), buffer_.notifications.end(),
                                                  [](const auto& n) { return std::holds_alternative<Utterance>(n); }));
  }
  // Valid only while the newest notification is an Utterance; std::get throws for another
  // alternative.
  const Utterance& last_utterance() const { return std::get<Utterance>(buffer_.notifications.back()); }
};

TEST_F(CaptureBuffer, TwoLoudHeardBlocksStartAnUtteranceWithItsLeadIn) {
  // 40 blocks are 12 800 samples, more than the 8 000 the lead-in keeps, so the oldest ones must
  // be dropped.
  push(0.001f, 40);  // 0.8 s of quiet fills the lead-in to its half second
  push(0.5f);
  push(0.001f);
  EXPECT_FALSE(buffer_.in_utterance) << "one loud block followed by a quiet one";
  push(0.5f, 2);
  ASSERT_TRUE(buffer_.in_utterance);
  ASSERT_EQ(buffer_.notifications.size(), 1u);
  EXPECT_EQ(std::get<SpeechStarted>(buffer_.notifications.front()).id, 1u);
  // The half second includes the two loud blocks that caused the start: 7 360 quiet samples and
  // 640 loud ones, with the last loud sample at the end.
  EXPECT_EQ(buffer_.utterance_audio.size(), kRate / 2);
  EXPECT_FLOAT_EQ(buffer_.utterance_audio.back(), -0.5f);
}

TEST_F(CaptureBuffer, LoudnessThresholdsAreInclusive) {
  push(kLoudRms, 2);
  EXPECT_TRUE(buffer_.in_utterance) << "RMS exactly 0.012 is loud";
  // The gate still reports speech here, so silence grows by loudness even while the gate hears
  // something.
  push(0.0f, 10);
  EXPECT_EQ(buffer_.silence, 10 * kBlock);
  // This level is too low to start an utterance, yet it sets the silence count back to zero: only
  // an unbroken pause ends an utterance.
  push(kSilenceRms);
  EXPECT_EQ(buffer_.silence, 0u) << "RMS exactly 0.008 is not silence";
}

TEST_F(CaptureBuffer, NoiseTheGateDoesNotHearNeverStarts) {
  hears_ = false;
  push(0.5f, 50);
  EXPECT_FALSE(buffer_.in_utterance);
  AutoCaptureBuffer without_gate(kRate, 3000, nullptr);
  without_gate.push_samples(block(0.5f));
  without_gate.push_samples(block(0.5f));
  EXPECT_TRUE(without_gate.in_utterance) << "without a gate loudness alone starts";
}

TEST_F(CaptureBuffer, APauseOfThreeSecondsEndsTheUtteranceAndIsCutOff) {
  push(0.5f, 2);
  // 640 samples, as nothing was pushed before the two loud blocks. The 48 000 silent samples that
  // follow must all be cut off to get back to this size.
  const std::size_t spoken = buffer_.utterance_audio.size();
  push(0.0f, 149);  // 47 680 samples of silence
  EXPECT_TRUE(buffer_.in_utterance);
  push(0.0f);  // 48 000
  ASSERT_FALSE(buffer_.in_utterance);
  ASSERT_EQ(utterances(), 1u);
  EXPECT_EQ(last_utterance().id, 1u);
  EXPECT_EQ(last_utterance().samples.size(), spoken);
  EXPECT_TRUE(buffer_.awaiting_resume);
  EXPECT_GE(resets_, 1);
}

TEST_F(CaptureBuffer, ThreeMinutesOfSpeechEndAtOnce) {
  push(0.5f, 2);
  // The blocks of 7 000 do not add up to the limit: 640 + 412 * 7 000 is 2 884 640 against 2 880
  // 000 for three minutes. The last block therefore crosses it and has to be cut to size.
  const std::size_t limit = kMaximumUtteranceSeconds * kRate;
  while (buffer_.in_utterance) push(0.5f, 1, 7000);
  ASSERT_EQ(utterances(), 1u);
  EXPECT_EQ(last_utterance().samples.size(), limit);
}

TEST_F(CaptureBuffer, NothingIsCollectedUntilResume) {
  push(0.5f, 2);
  push(0.0f, 150);
  ASSERT_TRUE(buffer_.awaiting_resume);
  push(0.5f, 20);
  EXPECT_FALSE(buffer_.in_utterance);
  // Audio that arrives while the buffer waits is not even kept as lead-in, or it would turn up at
  // the front of the next utterance.
  EXPECT_TRUE(buffer_.lead_in.empty());
  buffer_.notifications.clear();  // the monitor takes the utterance
  buffer_.resume();
  push(0.5f, 2);
  ASSERT_TRUE(buffer_.in_utterance);
  EXPECT_EQ(std::get<SpeechStarted>(buffer_.notifications.back()).id, 2u);
  EXPECT_EQ(buffer_.utterance_audio.size(), 2 * kBlock) << "no stale lead-in";
}

TEST_F(CaptureBuffer, AnUntakenUtteranceHoldsBackTheNextStart) {
  push(0.5f, 2);
  push(0.0f, 150);
  // Resuming is not enough here, since the finished utterance is still in the notifications; the
  // test above clears them first.
  buffer_.resume();
  push(0.5f, 5);
  EXPECT_FALSE(buffer_.in_utterance);
}

TEST_F(CaptureBuffer, PauseDiscardsTheRunningUtteranceAndResumeKeepsIt) {
  push(0.5f, 3);
  buffer_.resume();
  EXPECT_TRUE(buffer_.in_utterance) << "resume leaves a running utterance";
  EXPECT_EQ(buffer_.utterance_audio.size(), 3 * kBlock);
  buffer_.pause();
  EXPECT_FALSE(buffer_.in_utterance);
  // The SpeechStarted of the discarded utterance is withdrawn too, so its reader never hears of a
  // start without an end.
  EXPECT_TRUE(buffer_.notifications.empty());
  EXPECT_TRUE(buffer_.utterance_audio.empty());
  push(0.5f, 5);
  EXPECT_FALSE(buffer_.in_utterance) << "paused";
  buffer_.resume();
  push(0.5f, 2);
  EXPECT_TRUE(buffer_.in_utterance);
}

TEST_F(CaptureBuffer, TheEndOfAnUtteranceStopsItsPartialPassAndMoreSpeechDoesNot) {
  push(0.5f, 2);
  // The test keeps its own handle to the token, because the buffer lets go of its handle when the
  // utterance ends.
  const CancelToken partial = new_cancel_token();
  buffer_.partial_cancel = partial;
  push(0.5f, 10);
  // 32 000 of the 48 000 silent samples; the 50 blocks further down supply the rest.
  push(0.0f, 100);  // two seconds of the three-second pause
  EXPECT_FALSE(is_cancelled(partial)) << "the utterance still runs";
  push(0.0f, 50);
  ASSERT_EQ(utterances(), 1u);
  EXPECT_TRUE(is_cancelled(partial));
  EXPECT_EQ(buffer_.partial_cancel, nullptr) << "the next pass gets a token of its own";
}

TEST_F(CaptureBuffer, PausingStopsTheRunningPartialPass) {
  push(0.5f, 3);
  const CancelToken partial = new_cancel_token();
  buffer_.partial_cancel = partial;
  buffer_.pause();
  EXPECT_TRUE(is_cancelled(partial));
}

}  // namespace
}  // namespace qb
