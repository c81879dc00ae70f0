#pragma once
// The speech gate on sherpa-onnx's Silero voice-activity detector, fed at 16 kHz through a
// resampler when the microphone runs at another rate.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "platform/audio/libsherpa_onnx.hpp"
#include "platform/audio/linear_resampler.hpp"
#include "voice_vad/speech_gate.hpp"

namespace qb::voice_vad {

class SileroGate final : public SpeechGate {
 public:
  static Result<std::unique_ptr<SileroGate>> create(const std::filesystem::path& model, std::uint32_t input_rate);

  SileroGate(const LibsherpaOnnx& library, VoiceActivityDetector detector, std::optional<LinearResampler> resampler)
      : library_(library), detector_(std::move(detector)), resampler_(std::move(resampler)) {}

  bool hears_speech(std::span<const float> samples) override;
  void reset() override;

 private:

  const LibsherpaOnnx& library_;
  VoiceActivityDetector detector_;
  std::optional<LinearResampler> resampler_;
};

}  // namespace qb::voice_vad
