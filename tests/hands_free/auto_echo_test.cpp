// The hands-free echo stage: its framing with a stand-in processor that records what it is fed,
// and WebRTC's processor removing a delayed copy of what was played.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

#include "voice_audio/auto_echo.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;
using voice_echo::EchoFrame;
using voice_echo::kEchoFrame;

// Shared between the test and the processor, which disappears into the canceller and cannot be
// asked afterwards.
struct ProcessorLog {
  std::vector<EchoFrame> render;
  std::size_t captured = 0;
  std::vector<int> delays_ms;
};

// Passes capture frames through and records the render frames.
class RecordingProcessor final : public voice_echo::EchoProcessor {
 public:
  explicit RecordingProcessor(std::shared_ptr<ProcessorLog> log) : log_(std::move(log)) {}
  bool analyze_render(const EchoFrame& frame) override {
    log_->render.push_back(frame);
    return true;
  }
  // Returning the frame unchanged lets a test compare the stage's output with its input sample by
  // sample, so only the framing is under test.
  std::optional<EchoFrame> process_capture(const EchoFrame& frame, int delay_ms) override {
    ++log_->captured;
    log_->delays_ms.push_back(delay_ms);
    return frame;
  }
  std::optional<float> echo_attenuation_db() override { return std::nullopt; }

 private:
  std::shared_ptr<ProcessorLog> log_;
};

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one.
AutoEcho recording_echo(const std::shared_ptr<ProcessorLog>& log, std::shared_ptr<EchoReference> reference) {
  auto canceller = voice_echo::create_echo_canceller(16000, std::make_unique<RecordingProcessor>(log));
  EXPECT_TRUE(canceller) << canceller.error();
  return AutoEcho(std::move(canceller).value(), std::move(reference), 1);
}

TEST(AutoEchoClean, ReturnsWholeFramesAndKeepsTheRest) {
  auto log = std::make_shared<ProcessorLog>();
  AutoEcho echo = recording_echo(log, std::make_shared<EchoReference>());
  // 100 samples are less than a frame of 160, so they are held back and nothing comes out.
  EXPECT_TRUE(echo.clean(std::vector<float>(100, 0.1F)).empty());
  // 100 held and 200 new samples make 300: one frame goes out and 140 stay. The frame changes from
  // the old block to the new one at index 100.
  const auto cleaned = echo.clean(std::vector<float>(200, 0.2F));
  ASSERT_EQ(cleaned.size(), 160u);
  EXPECT_FLOAT_EQ(cleaned[99], 0.1F);
  EXPECT_FLOAT_EQ(cleaned[100], 0.2F);
  // 140 + 20 is exactly one frame.
  EXPECT_EQ(echo.clean(std::vector<float>(20, 0.3F)).size(), 160u) << "140 were kept";
}

TEST(AutoEchoClean, FeedsSilenceWhileNothingWasPlayedRecently) {
  auto log = std::make_shared<ProcessorLog>();
  auto reference = std::make_shared<EchoReference>();
  AutoEcho echo = recording_echo(log, reference);
  (void)echo.clean(std::vector<float>(480, 0.1F));
  ASSERT_EQ(log->render.size(), 3u) << "one frame of zeros per capture frame";
  for (const auto& frame : log->render) EXPECT_EQ(frame, EchoFrame{});

  // Two capture frames follow, but neither gets zeros: silence stands in only when playback has
  // stopped, not when its next frame is still incomplete.
  reference->played(std::vector<float>(100, 0.5F), 16000);
  (void)echo.clean(std::vector<float>(320, 0.1F));
  EXPECT_EQ(log->render.size(), 3u) << "recent playback, less than a frame of it: nothing fed";

  // 100 + 400 played samples hold three whole frames, all fed during a single capture frame, which
  // takes the count from 3 to 6.
  reference->played(std::vector<float>(400, 0.5F), 16000);
  (void)echo.clean(std::vector<float>(160, 0.1F));
  ASSERT_EQ(log->render.size(), 6u) << "every whole frame of the 500 played samples";
  EXPECT_FLOAT_EQ(log->render.back()[0], 0.5F);
  EXPECT_TRUE(reference->contents().samples.empty()) << "the stage takes what was played";

  // Longer than the time for which playback counts as recent, so the next capture frame is paired
  // with zeros again.
  std::this_thread::sleep_for(120ms);
  (void)echo.clean(std::vector<float>(160, 0.1F));
  EXPECT_EQ(log->render.size(), 7u) << "stale again: silence";
}

TEST(AutoEchoClean, TellsTheProcessorThePlaybackAndCaptureLatenciesTogether) {
  auto log = std::make_shared<ProcessorLog>();
  auto reference = std::make_shared<EchoReference>();
  AutoEcho echo = recording_echo(log, reference);
  (void)echo.clean(std::vector<float>(160, 0.1F), 12ms);
  reference->played(std::vector<float>(160, 0.5F), 16000, 31'600us);
  (void)echo.clean(std::vector<float>(320, 0.1F), 20ms);
  reference->played(std::vector<float>(160, 0.5F), 16000, 45ms);
  (void)echo.clean(std::vector<float>(160, 0.1F));
  (void)echo.clean(std::vector<float>(160, 0.1F), 20ms);
  // Each entry is the playback latency plus the capture latency of its frame. 31.6 + 20 ms gives
  // 51 with the fraction dropped, twice because 320 samples are two frames. Then come 45 + 0, with
  // no capture latency given, and 45 + 20.
  EXPECT_EQ(log->delays_ms, (std::vector<int>{12, 51, 51, 45, 65})) << "the last playback latency holds until the next";
}

TEST(AutoEchoClean, PassesAudioThroughWithoutACanceller) {
  AutoEcho echo(std::nullopt, std::make_shared<EchoReference>(), 1);
  // 123 is not a multiple of the frame size, so getting the same block back shows that nothing is
  // framed or held without a canceller.
  const std::vector<float> block(123, 0.25F);
  EXPECT_EQ(echo.clean(block), block);
  EXPECT_FALSE(echo.cancelling());
}

// Mean square of the samples. The start value 0.0 makes the sum run in double, and the span must
// not be empty because its size is the divisor.
double energy(std::span<const float> samples) {
  return std::inner_product(samples.begin(), samples.end(), samples.begin(), 0.0) / static_cast<double>(samples.size());
}

// Played audio and what the microphone hears of it 40 ms later at half the level, fed through the
// stage in 20 ms blocks as the playback and the input callbacks would.
TEST(WebRtcEchoCanceller, TakesADelayedCopyOfThePlayedAudioDownTwentyDecibelsWithinTwoSeconds) {
  auto processor = voice_echo::create_webrtc_echo_processor();
  ASSERT_TRUE(processor) << processor.error();
  auto canceller = voice_echo::create_echo_canceller(16000, std::move(processor).value());
  ASSERT_TRUE(canceller) << canceller.error();
  auto reference = std::make_shared<EchoReference>();
  AutoEcho echo(std::move(canceller).value(), reference, 1);

  // The fixed seed gives the same noise on every run, so the measured attenuation does not vary
  // with the input.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0F, 0.1F);
  const std::size_t total = 16000 * 4;
  // 640 samples are 40 ms at 16 kHz.
  const std::size_t delay = 640;
  std::vector<float> played(total);
  for (auto& sample : played) sample = noise(random);
  std::vector<float> heard(total, 0.0F);
  for (std::size_t i = delay; i < total; ++i) heard[i] = 0.5F * played[i - delay];

  std::vector<float> cleaned;
  for (std::size_t at = 0; at < total; at += 320) {
    // The played block goes in before the microphone block of the same moment, so the canceller
    // knows the sound before its echo arrives.
    reference->played(std::span<const float>(played).subspan(at, 320), 16000);
    const auto block = echo.clean(std::span<const float>(heard).subspan(at, 320));
    cleaned.insert(cleaned.end(), block.begin(), block.end());
  }
  // Each block of 320 is two whole frames, so no remainder is left inside the stage and both
  // signals can be compared from the same index.
  ASSERT_EQ(cleaned.size(), total);
  // The first two of the four seconds are left out, as the canceller is still adapting then.
  const std::size_t from = 2 * 16000;
  const double before = energy(std::span<const float>(heard).subspan(from));
  const double after = energy(std::span<const float>(cleaned).subspan(from));
  // 20 dB is an energy ratio of 100. A completely silent result makes the ratio infinite and
  // passes as well.
  EXPECT_GE(10 * std::log10(before / after), 20.0);
}

// A loud microphone drives the processor's 16-bit frames to their negative limit, which must
// still read as a sample within [-1, 1]: recognition refuses anything beyond.
TEST(WebRtcEchoCanceller, AFullScaleMicrophoneStaysWithinTheSampleRange) {
  auto processor = voice_echo::create_webrtc_echo_processor();
  ASSERT_TRUE(processor) << processor.error();
  EchoFrame square;
  float lowest = 0.0F;
  for (int frame = 0; frame < 200; ++frame) {
    // The sign changes every 20 samples, so a frame of 160 holds four full periods and consecutive
    // frames join without a break.
    for (std::size_t i = 0; i < kEchoFrame; ++i) square[i] = (i / 20) % 2 == 0 ? 1.0F : -1.0F;
    // Silence is fed as the played signal, so there is no echo to take out and the wave should
    // come through.
    ASSERT_TRUE((*processor)->analyze_render(EchoFrame{}));
    const auto processed = (*processor)->process_capture(square, 0);
    ASSERT_TRUE(processed);
    for (float sample : *processed) lowest = std::min(lowest, sample);
    EXPECT_TRUE(std::all_of(processed->begin(), processed->end(), [](float x) { return std::abs(x) <= 1.0F; }));
  }
  // Without this, a processor that muted its output would pass the range check above.
  EXPECT_LT(lowest, -0.9F) << "the square wave is heard at full scale";
}

}  // namespace
}  // namespace qb
