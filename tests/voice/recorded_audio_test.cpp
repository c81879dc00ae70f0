/*
 * Follows recorded sound through the steps between the input device and the recognizer: integer
 * samples become floats, interleaved frames are averaged to mono under a length limit, the result
 * is resampled, and the samples are checked for validity and silence. Each step is a free function
 * tested on its own, so the tests share nothing but the two non-finite constants and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "voice_audio/recorded_audio.hpp"

namespace qb {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(SampleConversion, SixteenBitFormatsMapOntoTheUnitRange) {
  struct Case {
    float converted;
    float expected;
  };
  // The signed format divides by 32767, so full positive scale is exactly 1 and -32768 lands
  // slightly below -1, at about -1.00003. The unsigned format computes v / 65535 * 2 - 1, which
  // puts 32768 at about 0.000015 instead of 0.
  const Case cases[] = {
      {sample_from_i16(32767), 1.0F},          {sample_from_i16(0), 0.0F},
      {sample_from_i16(-32767), -1.0F},        {sample_from_i16(-32768), -32768.0F / 32767.0F},
      {sample_from_u16(0), -1.0F},             {sample_from_u16(65535), 1.0F},
      {sample_from_u16(32768), 32768.0F / 65535.0F * 2.0F - 1.0F},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.converted, c.expected);
}

TEST(FrameMeans, AverageChannelsClampAndStopAtTheLimit) {
  struct Case {
    const char* label;
    std::vector<float> stored;
    std::vector<float> buffer;
    unsigned channels;
    std::size_t limit;
    std::vector<float> expected;
  };
  // The limit counts the samples in the list, stored ones included, not those added by one call.
  // With three channels the first frame gives (0.2 + 0.4 + 0.6) / 3 = 0.4, while the last frame
  // holds just 0.8 and is divided by 1, not by 3.
  const Case cases[] = {
      {"mono copied", {}, {0.1F, -0.2F, 0.3F}, 1, 10, {0.1F, -0.2F, 0.3F}},
      {"stereo averaged", {}, {0.5F, -0.5F, 0.2F, 0.4F}, 2, 10, {0.0F, 0.3F}},
      {"a short last frame counts what it has", {}, {0.2F, 0.4F, 0.6F, 0.8F}, 3, 10, {0.4F, 0.8F}},
      {"zero channels treated as one", {}, {0.1F, 0.2F}, 0, 10, {0.1F, 0.2F}},
      {"finite means clamped", {}, {3.0F, 1.0F, -4.0F, -2.0F}, 2, 10, {1.0F, -1.0F}},
      {"limit stops mid-buffer", {}, {0.1F, 0.2F, 0.3F, 0.4F}, 1, 3, {0.1F, 0.2F, 0.3F}},
      {"a full list takes nothing", {0.5F, 0.5F}, {0.1F}, 1, 2, {0.5F, 0.5F}},
      {"appends after what is stored", {0.5F}, {0.1F, 0.3F}, 2, 5, {0.5F, 0.2F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<float> samples = c.stored;
    append_frame_means(c.buffer, c.channels, c.limit, samples);
    ASSERT_EQ(samples.size(), c.expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_FLOAT_EQ(samples[i], c.expected[i]) << i;
  }
}

TEST(FrameMeans, NonFiniteMeansAreStoredUnchanged) {
  std::vector<float> samples;
  // Clamping an infinite mean to 1 would make it look like full-scale sound, and
  // validate_whisper_audio could no longer report it.
  append_frame_means(std::vector<float>{kNaN, 0.0F, kInfinity, 1.0F, -kInfinity, 0.0F}, 2, 10, samples);
  ASSERT_EQ(samples.size(), 3U);
  EXPECT_TRUE(std::isnan(samples[0]));
  EXPECT_EQ(samples[1], kInfinity);
  EXPECT_EQ(samples[2], -kInfinity);
}

TEST(FrameMeans, SixtySecondsAtTheDeviceRateAreKept) {
  constexpr std::uint32_t rate = 8'000;
  const std::size_t limit = std::size_t{kCaptureLimitSeconds} * rate;
  std::vector<float> samples;
  const std::vector<float> second(rate, 0.25F);
  // The 61 buffers hold 488,000 samples, one second more than a 60 s limit of 480,000, so the last
  // call must add nothing.
  for (int i = 0; i < 61; ++i) append_frame_means(second, 1, limit, samples);
  EXPECT_EQ(samples.size(), limit);
}

TEST(Resampling, LinearInterpolationToTheTargetRate) {
  struct Case {
    const char* label;
    std::vector<float> input;
    std::uint32_t from;
    std::uint32_t to;
    std::vector<float> expected;
  };
  const std::vector<float> eight = {0.1F, -0.2F, 0.3F, -0.4F, 0.5F, -0.6F, 0.7F, -0.8F};
  // The output length is input length * to / from, rounded down: one sample at 48 kHz gives 1/3,
  // so none. From 32 to 48 kHz the read position moves by 2/3, so the second output lies at 0.667
  // and is 0.2. The sixth lies at 3.33, past the last input, and repeats 0.9.
  const Case cases[] = {
      {"same rate copies", eight, 16'000, 16'000, eight},
      {"three to one keeps the first", {0.3F, 0.6F, 0.9F}, 48'000, 16'000, {0.3F}},
      {"one sample at 48 kHz gives nothing", {0.5F}, 48'000, 16'000, {}},
      {"zero source rate", eight, 0, 16'000, {}},
      {"zero target rate", eight, 16'000, 0, {}},
      {"no samples", {}, 8'000, 16'000, {}},
      {"upsampling interpolates and repeats the last", {0.0F, 1.0F}, 8'000, 16'000, {0.0F, 0.5F, 1.0F, 1.0F}},
      {"two to three", {0.0F, 0.3F, 0.6F, 0.9F}, 32'000, 48'000, {0.0F, 0.2F, 0.4F, 0.6F, 0.8F, 0.9F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto output = resample_mono(c.input, c.from, c.to);
    ASSERT_EQ(output.size(), c.expected.size());
    for (std::size_t i = 0; i < output.size(); ++i) EXPECT_NEAR(output[i], c.expected[i], 1e-6F) << i;
  }
}

TEST(Resampling, LengthIsComputedBeyondThirtyTwoBits) {
  // 60 s at 192 kHz: the product with 16 000 overflows 32-bit arithmetic.
  const std::vector<float> minute(std::size_t{60} * 192'000, 0.0F);
  EXPECT_EQ(resample_mono(minute, 192'000, 16'000).size(), std::size_t{60} * 16'000);
}

TEST(WhisperAudio, ValidationChecksInOrder) {
  const std::string none = "The microphone did not capture audio. Check the input device and try again.";
  const std::string invalid = "The microphone produced invalid audio samples. Check the input device and try again.";
  const std::string range =
      "The microphone audio is outside the supported PCM range. Check the input device and try again.";
  struct Case {
    const char* label;
    std::vector<float> samples;
    std::string error;  // empty: passes
  };
  // The limits of the range belong to it, so 1 and -1 pass. The last row holds both faults, with
  // the range fault first, so the whole list must be searched for non-finite values before a range
  // error is returned.
  const Case cases[] = {
      {"empty", {}, none},
      {"exactly full scale passes", {1.0F, -1.0F, 0.0F}, ""},
      {"NaN", {0.1F, kNaN, 0.2F}, invalid},
      {"infinity", {kInfinity}, invalid},
      {"out of range", {0.1F, 1.0001F}, range},
      {"non-finite reported before range", {2.0F, kNaN}, invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto checked = validate_whisper_audio(c.samples);
    if (c.error.empty()) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(WhisperAudio, SilenceIsEverySampleWithinTheThreshold) {
  // The threshold itself still counts as silence, and the sign is ignored: without the absolute
  // value, -0.5 would pass as silent.
  EXPECT_TRUE(is_silent(std::vector<float>{0.0F, 1e-4F, -1e-4F}));
  EXPECT_FALSE(is_silent(std::vector<float>{0.0F, 1.1e-4F}));
  EXPECT_FALSE(is_silent(std::vector<float>{-0.5F}));
}

}  // namespace
}  // namespace qb
