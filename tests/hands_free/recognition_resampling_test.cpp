// Microphone audio brought to the recognizer's 16 kHz: filtered, so sound above 8 kHz does not
// fold back into the speech band the way plain interpolation lets it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "voice_audio/recorded_audio.hpp"

namespace qb {
namespace {

std::vector<float> tone(double frequency, std::uint32_t rate, double seconds, float amplitude) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return samples;
}

// Level in decibels of the middle of a signal, away from the filter's edges.
double middle_level_db(const std::vector<float>& samples) {
  const std::size_t edge = samples.size() / 10;
  double sum = 0.0;
  for (std::size_t i = edge; i < samples.size() - edge; ++i) sum += double(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / static_cast<double>(samples.size() - 2 * edge));
  return 20.0 * std::log10(std::max(rms, 1e-12));
}

TEST(RecognitionResampling, KeepsSpeechAndRemovesWhatLiesAboveEightKilohertz) {
  struct Case {
    const char* label;
    double frequency;
    double min_db;
    double max_db;
  };
  // A 0.5 sine is −9 dB RMS.
  const Case cases[] = {
      {"1 kHz passes", 1000.0, -9.5, -8.5},
      {"5 kHz passes", 5000.0, -9.5, -8.5},
      {"12 kHz is removed", 12000.0, -300.0, -50.0},
      {"20 kHz is removed", 20000.0, -300.0, -50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto input = tone(c.frequency, 48'000, 1.0, 0.5F);
    const auto output = resample_for_recognition(input, 48'000);
    EXPECT_NEAR(static_cast<double>(output.size()), 16'000.0, 2.0);
    const double level = middle_level_db(output);
    EXPECT_GE(level, c.min_db);
    EXPECT_LE(level, c.max_db);
  }
  // Interpolation alone folds 12 kHz onto 4 kHz, hardly weaker than the tone itself.
  EXPECT_GT(middle_level_db(resample_mono(tone(12000.0, 48'000, 1.0, 0.5F), 48'000, 16'000)), -20.0);
}

TEST(RecognitionResampling, AClippedSignalStaysWithinRangeAndPassesTheChecks) {
  std::vector<float> square(44'100);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 == 0 ? 1.0F : -1.0F;
  const auto output = resample_for_recognition(square, 44'100);
  EXPECT_NEAR(static_cast<double>(output.size()), 16'000.0, 2.0);
  EXPECT_TRUE(validate_whisper_audio(output));
  EXPECT_FALSE(is_silent(output));
}

TEST(RecognitionResampling, SixteenKilohertzIsCopiedAndInvalidSamplesStayInvalid) {
  const std::vector<float> already{0.1F, -0.2F, 0.3F};
  EXPECT_EQ(resample_for_recognition(already, 16'000), already);
  EXPECT_TRUE(resample_for_recognition(already, 0).empty());
  EXPECT_TRUE(resample_for_recognition({}, 48'000).empty());

  auto broken = tone(440.0, 48'000, 0.5, 0.5F);
  broken[12'000] = std::numeric_limits<float>::quiet_NaN();
  const auto output = resample_for_recognition(broken, 48'000);
  ASSERT_FALSE(validate_whisper_audio(output));
  EXPECT_EQ(validate_whisper_audio(output).error(),
            "The microphone produced invalid audio samples. Check the input device and try again.");
}

}  // namespace
}  // namespace qb
