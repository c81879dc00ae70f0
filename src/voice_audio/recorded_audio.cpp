/*
 * Turns device samples into mono audio at the recognizer's rate and decides whether it is usable.
 * `append_frame_means` folds interleaved frames into a growing buffer up to a limit;
 * `resample_for_recognition` later converts the whole buffer, with `resample_mono` as its
 * fallback. NaN and infinities pass through these steps unchanged in kind, because
 * `validate_whisper_audio` is where they are refused. The functions keep no state between calls.
 */
#include "voice_audio/recorded_audio.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "platform/audio/linear_resampler.hpp"

namespace qb {

// 32767 gives exactly 1, while -32768 gives about -1.00003, which the clamp in
// `append_frame_means` brings back to -1.
float sample_from_i16(std::int16_t value) { return static_cast<float>(value) / 32767.0F; }

// 0 gives -1 and 65535 gives 1; the midpoint 32768 lands just above zero, at about 0.000015.
float sample_from_u16(std::uint16_t value) { return static_cast<float>(value) / 65535.0F * 2.0F - 1.0F; }

void append_frame_means(std::span<const float> interleaved, unsigned channels, std::size_t limit,
                        std::vector<float>& samples) {
  // Zero channels count as one; a step of 0 would keep the loop from advancing.
  const std::size_t frame_size = std::max(channels, 1U);
  for (std::size_t start = 0; start < interleaved.size() && samples.size() < limit; start += frame_size) {
    // Five stereo samples give frames of 2, 2 and 1; the last mean is divided by 1, not 2.
    const auto frame = interleaved.subspan(start, std::min(frame_size, interleaved.size() - start));
    float sum = 0.0F;
    for (float sample : frame) sum += sample;
    const float mean = sum / static_cast<float>(frame.size());
    // Clamping an infinity would turn it into 1 or -1 and hide it from the validation.
    samples.push_back(std::isfinite(mean) ? std::clamp(mean, -1.0F, 1.0F) : mean);
  }
}

std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t from, std::uint32_t to) {
  if (from == 0 || to == 0 || samples.empty()) return {};
  if (from == to) return {samples.begin(), samples.end()};
  // 60 s at 192 kHz times 16 000 does not fit in 32 bits.
  const std::uint64_t length = static_cast<std::uint64_t>(samples.size()) * to / from;
  std::vector<float> output;
  output.reserve(length);
  const std::size_t last = samples.size() - 1;
  for (std::uint64_t i = 0; i < length; ++i) {
    // Computed afresh from `i`, so rounding errors do not add up. From 48 000 to 16 000, outputs 0
    // and 1 sit at input positions 0 and 3.
    const double position = static_cast<double>(from) * static_cast<double>(i) / static_cast<double>(to);
    const std::size_t j = std::min(static_cast<std::size_t>(std::floor(position)), last);
    // Past the end the last sample is repeated: three samples from 8 000 to 16 000 give six
    // outputs, the last at position 2.5, where `j` and `k` are both 2.
    const std::size_t k = std::min(j + 1, last);
    const auto fraction = static_cast<float>(position - static_cast<double>(j));
    output.push_back((1.0F - fraction) * samples[j] + fraction * samples[k]);
  }
  return output;
}

std::vector<float> resample_for_recognition(std::span<const float> samples, std::uint32_t from) {
  if (from == 0 || samples.empty()) return {};
  if (from == kRecognitionSampleRate) return {samples.begin(), samples.end()};
  auto filtered = LinearResampler::resample_all(samples, from, kRecognitionSampleRate);
  if (!filtered) {
    log::warn("voice_recognition", "Resampling without a filter: {}", filtered.error());
    return resample_mono(samples, from, kRecognitionSampleRate);
  }
  for (float& sample : *filtered) {
    if (std::isfinite(sample)) sample = std::clamp(sample, -1.0F, 1.0F);
  }
  return std::move(filtered).value();
}

Result<void> validate_whisper_audio(std::span<const float> samples) {
  if (samples.empty()) return fail("The microphone did not capture audio. Check the input device and try again.");
  // Comes before the range test because NaN compares false with `> 1.0F` and would pass it, and an
  // infinity would get the wrong sentence.
  if (std::any_of(samples.begin(), samples.end(), [](float x) { return !std::isfinite(x); })) {
    return fail("The microphone produced invalid audio samples. Check the input device and try again.");
  }
  if (std::any_of(samples.begin(), samples.end(), [](float x) { return std::abs(x) > 1.0F; })) {
    return fail("The microphone audio is outside the supported PCM range. Check the input device and try again.");
  }
  return {};
}

// The threshold itself still counts as silent. An empty span is silent too, while a single NaN
// makes the answer false.
bool is_silent(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return std::abs(x) <= kSilenceThreshold; });
}

}  // namespace qb
