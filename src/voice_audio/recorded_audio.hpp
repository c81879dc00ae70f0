#pragma once
// The sample arithmetic of a recording: channel averaging in the audio callback, then, after the
// stop, resampling to the recognizer's 16 kHz and the checks the audio must pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace qb {

inline constexpr std::uint32_t kRecognitionSampleRate = 16'000;
inline constexpr std::uint32_t kCaptureLimitSeconds = 60;
inline constexpr float kSilenceThreshold = 1e-4F;

// The 16-bit integer formats some devices capture in, as floats in [-1, 1].
float sample_from_i16(std::int16_t value);
float sample_from_u16(std::uint16_t value);

// Appends the mean of every frame of `channels` samples (a short last frame counts with what it
// has) while `samples` holds fewer than `limit`. Finite means are clamped to [-1, 1]; NaN and
// infinities are kept, for the validation to refuse.
void append_frame_means(std::span<const float> interleaved, unsigned channels, std::size_t limit,
                        std::vector<float>& samples);

// Linear interpolation without filtering; empty for a zero rate or no input.
std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t from, std::uint32_t to);

// To the recognizer's 16 kHz through sherpa-onnx's windowed-sinc resampler, so what lies above
// 8 kHz is filtered out instead of folding into the speech band; finite values stay within
// [-1, 1] (the filter may ring past a clipped peak), NaN and infinities are kept for the
// validation. Falls back to `resample_mono` when that resampler cannot be loaded.
std::vector<float> resample_for_recognition(std::span<const float> samples, std::uint32_t from);

// No samples, then non-finite samples, then samples beyond [-1, 1].
Result<void> validate_whisper_audio(std::span<const float> samples);

// Every sample within the silence threshold.
bool is_silent(std::span<const float> samples);

}  // namespace qb
