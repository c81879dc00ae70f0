// The speech output's rendering (gain ramps, segments back to back, outcomes, the echo
// reference) on its shared state, and its stream handling over a stand-in sound server with a
// fake clock.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voice_output/speech_output.hpp"

namespace qb::voice_output {
namespace {

using namespace std::chrono_literals;

// Checks speech output in two layers. The first tests put segments straight into an OutputState
// and render it, which shows gain, order, outcomes and the echo reference sample by sample. The
// later ones go through SpeechOutput over StandInServer, which keeps the callbacks of the stream
// opened last, so the test itself plays the part of the audio thread. Time moves only when a test
// advances the fixture's clock. Outcomes come back through channels, so each test renders, closes
// or breaks the stream before it reads one.
std::shared_ptr<std::atomic<bool>> flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// What a test keeps of a segment it queued: the end where the outcome arrives and the token that
// cancels it.
struct QueuedSegment {
  Receiver<PlayOutcome> outcome;
  CancelToken token;
};

QueuedSegment add_segment(OutputState& state, std::vector<float> samples) {
  // Unbounded, so a report sent during a render need not wait for the test, which reads it on the
  // same thread after the render has returned.
  auto [sender, receiver] = make_channel<PlayOutcome>(kUnbounded);
  CancelToken token = new_cancel_token();
  // The segment gets the same token that is returned, so cancelling the returned one reaches the
  // queued segment.
  state.segments.push_back(Segment{std::move(sender), std::move(samples), token, 0});
  return {std::move(receiver), token};
}

std::vector<float> rendered(OutputState& state, std::size_t samples) {
  // Filled with a value no test plays, so a sample that render leaves unwritten shows up. Silence
  // has to be written as zeros.
  std::vector<float> buffer(samples, -9.0F);
  state.render(buffer);
  return buffer;
}

TEST(SpeechGain, RampsOverEightyMillisecondsOfFrames) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t frames;
  };
  // 80 ms of 48,000 frames a second is 3,840 and of 44,100 is 3,528. At 10 the product is 0.8 and
  // at 0 it is 0; both answer 1, so a ramp has at least one frame.
  for (const Case& c : std::vector<Case>{{48'000, 3'840}, {44'100, 3'528}, {16'000, 1'280}, {24'000, 1'920}, {0, 1}, {10, 1}}) {
    EXPECT_EQ(ramp_frames(c.rate), c.frames) << c.rate;
  }
  for (const std::uint32_t rate : {48'000U, 44'100U}) {
    SCOPED_TRACE(rate);
    auto ducked = flag(false);
    OutputState state(ducked, std::make_shared<EchoReference>(), 1, rate);
    // Samples of 1.0 make the rendered output equal to the gain. Two ramps are rendered below, and
    // the third keeps the segment from ending during them.
    add_segment(state, std::vector<float>(3 * ramp_frames(rate), 1.0F));
    ducked->store(true);
    const auto down = rendered(state, ramp_frames(rate));
    // The last sample but one is still above the target and the last one is on it, so the ramp
    // takes its whole length and does not arrive early.
    EXPECT_GT(down[down.size() - 2], kDuckedGain);
    EXPECT_NEAR(down.back(), kDuckedGain, 1e-4);
    ducked->store(false);
    const auto up = rendered(state, ramp_frames(rate));
    EXPECT_LT(up[up.size() - 2], kNormalGain);
    EXPECT_NEAR(up.back(), kNormalGain, 1e-4);
  }
}

TEST(SpeechGain, AStreamOpenedWhileDuckedStartsLow) {
  // The flag is already set when the state is built, so the gain begins at the ducked level. A
  // ramp down from normal would make the first words loud.
  OutputState state(flag(true), std::make_shared<EchoReference>(), 1, 48'000);
  add_segment(state, {1.0F, 1.0F});
  EXPECT_NEAR(rendered(state, 1).front(), kDuckedGain, 1e-6);
}

TEST(SpeechSegments, PlayBackToBackAndEachReportsOnce) {
  auto echo = std::make_shared<EchoReference>();
  OutputState state(flag(false), echo, 2, 48'000);
  auto first = add_segment(state, {0.5F, 0.5F, 0.5F});
  auto second = add_segment(state, {0.25F, 0.25F});
  // A segment without samples takes no frame but still has to report, or whoever waits for it
  // would never hear.
  auto third = add_segment(state, {});
  const auto buffer = rendered(state, 16);
  // Sixteen samples in two channels are eight frames: three of the first segment, two of the
  // second and three of silence, each value written once per channel.
  EXPECT_EQ(buffer, (std::vector<float>{0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.25F, 0.25F, 0.25F, 0.25F, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(first.outcome.receive()->status, PlayStatus::completed);
  EXPECT_EQ(second.outcome.receive()->status, PlayStatus::completed);
  EXPECT_EQ(third.outcome.receive()->status, PlayStatus::completed);
  EXPECT_TRUE(state.segments.empty());
  // The echo reference gets one value per frame rather than per channel, and the silence after the
  // speech is part of it.
  EXPECT_EQ(echo->contents().samples, (std::vector<float>{0.5F, 0.5F, 0.5F, 0.25F, 0.25F, 0, 0, 0}));
}

TEST(SpeechSegments, ACancelledSegmentStopsAtTheNextFrame) {
  OutputState state(flag(false), std::make_shared<EchoReference>(), 1, 48'000);
  auto playing = add_segment(state, std::vector<float>(10, 0.5F));
  auto next = add_segment(state, {0.25F});
  EXPECT_EQ(rendered(state, 2), (std::vector<float>{0.5F, 0.5F}));
  cancel(playing.token);
  // The eight samples left of the cancelled segment are dropped, and the next segment starts in
  // the first frame of this same buffer, without a gap.
  EXPECT_EQ(rendered(state, 3), (std::vector<float>{0.25F, 0, 0}));
  EXPECT_EQ(playing.outcome.receive()->status, PlayStatus::cancelled);
  EXPECT_EQ(next.outcome.receive()->status, PlayStatus::completed);
}

TEST(EchoReference, KeepsTwoSecondsAtTheLatestRate) {
  EchoReference echo;
  EXPECT_FALSE(echo.contents().last_write);
  // Three seconds are 144,000 samples; the two seconds kept are 96,000.
  echo.played(std::vector<float>(3 * 48'000, 0.1F), 48'000);
  auto stored = echo.contents();
  EXPECT_EQ(stored.samples.size(), 96'000U);
  EXPECT_EQ(stored.sample_rate, 48'000U);
  EXPECT_TRUE(stored.last_write);
  // A new rate discards what was stored, since one buffer cannot hold samples of two rates. Only
  // the ten new ones remain.
  echo.played(std::vector<float>(10, 0.0F), 24'000);
  stored = echo.contents();
  EXPECT_EQ(stored.samples, std::vector<float>(10, 0.0F));
  EXPECT_EQ(stored.sample_rate, 24'000U);
}

// A sound server that never plays: the test renders through the stream's callback itself.
struct StandInServer {
  struct Stream final : AudioOutputStream {
    explicit Stream(StandInServer& server) : server(server) {}
    // May be called repeatedly; only the first call lowers the count, so open_streams stays true
    // to the streams really open.
    void close() override {
      if (!closed) --server.open_streams;
      closed = true;
    }
    void drain() override {}
    // The server must outlive its streams. The fixture owns it and the outputs are locals of the
    // tests, so they go first.
    StandInServer& server;
    bool closed = false;
  };

  // Both functions capture this server's address, so it must stay in place while an output uses
  // them.
  AudioOutputBackend backend() {
    return AudioOutputBackend{
        [this]() -> Result<std::optional<AudioOutputConfig>> {
          if (unreachable) return fail("the sound server did not become ready within 5 seconds");
          // No device is a successful answer without a value, which is kept apart from a server
          // that cannot be reached.
          if (!has_output) return std::optional<AudioOutputConfig>();
          return std::optional<AudioOutputConfig>(AudioOutputConfig{"speakers", 1, 48'000, AudioSampleFormat::f32});
        },
        [this](const AudioOutputConfig&, AudioRenderCallback render_callback,
               AudioErrorCallback error_callback) -> Result<std::unique_ptr<AudioOutputStream>> {
          // Each opening replaces the callbacks, so render_samples and error act on the newest
          // stream.
          render = std::move(render_callback);
          error = std::move(error_callback);
          ++opened;
          ++open_streams;
          return std::unique_ptr<AudioOutputStream>(std::make_unique<Stream>(*this));
        }};
  }

  std::vector<float> render_samples(std::size_t count) {
    std::vector<float> buffer(count);
    render(buffer, {});
    return buffer;
  }

  bool has_output = true;
  bool unreachable = false;
  int opened = 0;
  int open_streams = 0;
  AudioRenderCallback render;
  AudioErrorCallback error;
};

class SpeechOutputStreams : public ::testing::Test {
 protected:
  SpeechOutput make_output() {
    // The clock reads now_ at each call, so a test moves the output's time by adding to that
    // member.
    return SpeechOutput(flag(false), std::make_shared<EchoReference>(), server_.backend(), [this] { return now_; });
  }

  StandInServer server_;
  std::chrono::steady_clock::time_point now_{};
  CancelToken token_ = new_cancel_token();
};

TEST_F(SpeechOutputStreams, AnIdleStreamClosesAtTheFirstCheckThreeSecondsAfterTheFirstIdleCheck) {
  SpeechOutput output = make_output();
  auto outcome = output.play(std::vector<float>(4, 0.5F), 48'000, token_);
  ASSERT_TRUE(outcome);
  // Eight samples are more than the four queued, so the segment finishes here and the stream
  // becomes idle.
  server_.render_samples(8);
  EXPECT_EQ(outcome->receive()->status, PlayStatus::completed);
  output.close_when_idle();  // the first idle check
  // The three seconds count from the first idle check, not from the end of the sound: at 2,999 ms
  // the stream stays, at 3,000 ms it closes.
  now_ += 2999ms;
  output.close_when_idle();
  EXPECT_TRUE(output.is_open());
  now_ += 1ms;
  output.close_when_idle();
  EXPECT_FALSE(output.is_open());
  EXPECT_EQ(server_.open_streams, 0);
}

TEST_F(SpeechOutputStreams, PlayingAgainBeforeTheIdleCloseKeepsTheStream) {
  SpeechOutput output = make_output();
  ASSERT_TRUE(output.play(std::vector<float>{0.5F}, 48'000, token_));
  server_.render_samples(4);
  output.close_when_idle();
  now_ += 2s;
  ASSERT_TRUE(output.play(std::vector<float>{0.5F}, 48'000, token_));
  // The clock now stands 4 s after the first idle check, past the limit. Only the second play, at
  // 2 s, keeps the stream open.
  now_ += 2s;
  output.close_when_idle();  // not idle: the segment is still queued
  server_.render_samples(4);
  output.close_when_idle();
  // The check just before began a new count at 4 s, so at 6 s only 2 s have passed. A count still
  // running from 0 would close the stream here.
  now_ += 2s;
  output.close_when_idle();
  EXPECT_TRUE(output.is_open());
  EXPECT_EQ(server_.opened, 1);
}

TEST_F(SpeechOutputStreams, ALostOutputFailsItsSegmentsAndTheNextChunkOpensANewStream) {
  SpeechOutput output = make_output();
  auto playing = output.play(std::vector<float>(48'000, 0.5F), 48'000, token_);
  auto queued = output.play(std::vector<float>(10, 0.5F), 48'000, token_);
  ASSERT_TRUE(playing && queued);
  // Only 100 of 48,000 samples are played, so one segment is under way and the other still waits
  // when the error comes. Both must fail with the same message.
  server_.render_samples(100);
  server_.error("Entity killed");
  for (auto* outcome : {&*playing, &*queued}) {
    const auto received = outcome->receive();
    EXPECT_EQ(received->status, PlayStatus::failed);
    EXPECT_EQ(received->message, "Local speech playback stopped: Entity killed");
  }
  output.wait_until_at_most(0, token_);  // returns: the broken stream holds nothing
  auto next = output.play(std::vector<float>(2, 0.5F), 48'000, token_);
  ASSERT_TRUE(next);
  EXPECT_EQ(server_.opened, 2);
  // Two openings but one open stream: the broken stream was closed and not merely replaced.
  EXPECT_EQ(server_.open_streams, 1);
  server_.render_samples(4);
  EXPECT_EQ(next->receive()->status, PlayStatus::completed);
}

TEST_F(SpeechOutputStreams, SamplesAreConvertedToTheStreamsRate) {
  SpeechOutput output = make_output();
  // One second at 24 kHz becomes 48,000 samples at the stream's 48 kHz.
  ASSERT_TRUE(output.play(std::vector<float>(24'000, 0.5F), 24'000, token_));
  const auto first = server_.render_samples(48'000);
  // A constant signal keeps its level through the conversion. The sample is taken near the end,
  // which unconverted input would not reach: it would stop after 24,000.
  EXPECT_NEAR(first[47'000], 0.5F, 1e-5);
  EXPECT_EQ(server_.render_samples(4), std::vector<float>(4, 0.0F));
}

TEST_F(SpeechOutputStreams, ClosingCancelsWhatIsStillQueued) {
  SpeechOutput output = make_output();
  auto outcome = output.play(std::vector<float>(100, 0.5F), 48'000, token_);
  ASSERT_TRUE(outcome);
  output.close();
  // Closing on purpose reports cancelled, which is kept apart from the failed of a lost output.
  EXPECT_EQ(outcome->receive()->status, PlayStatus::cancelled);
  EXPECT_FALSE(output.is_open());
}

TEST_F(SpeechOutputStreams, OpeningFailuresAreSentences) {
  server_.has_output = false;
  SpeechOutput output = make_output();
  auto none = output.play(std::vector<float>{0.5F}, 48'000, token_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No audio output device is available. Connect or enable speakers and try again.");
  server_.unreachable = true;
  auto silent_server = output.play(std::vector<float>{0.5F}, 48'000, token_);
  ASSERT_FALSE(silent_server);
  EXPECT_EQ(silent_server.error(),
            "Unable to open the audio output device: the sound server did not become ready within 5 seconds");
  EXPECT_FALSE(output.is_open());
}

}  // namespace
}  // namespace qb::voice_output
