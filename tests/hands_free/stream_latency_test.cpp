// The sound server's streams tell their callbacks how far they are from the speakers and the
// microphone, which the echo stage passes on to its canceller.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../voice/private_sound_server.hpp"
#include "../voice/speech_audio.hpp"
#include "platform/audio/audio_input.hpp"
#include "platform/audio/audio_output.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(SoundStreamLatency, PlaybackAndCaptureReportWhatTheServerMeasures) {
  if (!testing_support::run_command("command -v pulseaudio >/dev/null")) GTEST_SKIP() << "pulseaudio is not installed";
  const fs::path directory = fs::temp_directory_path() / ("qb-stream-latency-" + std::to_string(::getpid()));
  {
    testing_support::PrivateSoundServer server(directory);
    ASSERT_TRUE(server.ready());

    std::atomic<std::int64_t> longest_playback{0};
    std::atomic<std::int64_t> longest_capture{0};
    const auto keep_longest = [](std::atomic<std::int64_t>& longest, std::chrono::microseconds latency) {
      std::int64_t seen = longest.load();
      while (latency.count() > seen && !longest.compare_exchange_weak(seen, latency.count())) {
      }
    };
    auto microphone = default_audio_input_device();
    ASSERT_TRUE(microphone);
    auto input = default_audio_input_config(*microphone);
    ASSERT_TRUE(input) << input.error();
    auto capture = open_audio_input_stream(
        *microphone, *input,
        [&](std::span<const float>, std::chrono::microseconds latency) { keep_longest(longest_capture, latency); },
        [](const std::string&) {});
    ASSERT_TRUE(capture) << capture.error();

    auto output = default_audio_output_config();
    ASSERT_TRUE(output && *output);
    auto playback = open_audio_output_stream(
        **output,
        [&](std::span<float> interleaved, std::chrono::microseconds latency) {
          std::fill(interleaved.begin(), interleaved.end(), 0.1F);
          keep_longest(longest_playback, latency);
        },
        [](const std::string&) {});
    ASSERT_TRUE(playback) << playback.error();

    // The null sink standing in for the speakers renders only once a client's buffer has filled
    // up: a phrase played beside the streams gets it going.
    ASSERT_TRUE(testing_support::speak_to_wav(directory / "phrase.wav", "Testing the speakers"));
    ASSERT_TRUE(server.play(directory / "phrase.wav"));
    (*capture)->close();
    (*playback)->close();
    // Measured, in microseconds: a few milliseconds at least, and well under two seconds (the
    // null sink's own latency counts in both).
    EXPECT_GE(longest_playback.load(), 5'000);
    EXPECT_LE(longest_playback.load(), 2'000'000);
    EXPECT_GE(longest_capture.load(), 5'000);
    EXPECT_LE(longest_capture.load(), 2'000'000);
  }
  std::error_code ignored;
  fs::remove_all(directory, ignored);
}

}  // namespace
}  // namespace qb
