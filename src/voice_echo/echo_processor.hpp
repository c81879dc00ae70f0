#pragma once
// The audio processor behind the hands-free echo stage: it learns from what the speakers play
// (render frames) and removes that from what the microphone hears (capture frames), one 10 ms
// frame of 160 samples at 16 kHz at a time.

#include <array>
#include <memory>
#include <optional>

#include "base/result.hpp"

namespace qb::voice_echo {

inline constexpr std::uint32_t kEchoRate = 16000;
inline constexpr std::size_t kEchoFrame = 160;
using EchoFrame = std::array<float, kEchoFrame>;

class EchoProcessor {
 public:
  virtual ~EchoProcessor() = default;
  // One frame the speakers played; false when the processor refused it.
  virtual bool analyze_render(const EchoFrame& frame) = 0;
  // One microphone frame with the echo removed, heard `delay_ms` after it was played; none when
  // the processor failed on it.
  virtual std::optional<EchoFrame> process_capture(const EchoFrame& frame, int delay_ms) = 0;
  // How far the echo is brought down (the echo return loss enhancement), in decibels; none
  // before the processor can tell.
  virtual std::optional<float> echo_attenuation_db() = 0;
};

// WebRTC's audio processing (0.3): echo cancellation with the extended filter, delay-agnostic,
// the high-pass filter on, noise suppression and gain control off, metrics on.
Result<std::unique_ptr<EchoProcessor>> create_webrtc_echo_processor();

}  // namespace qb::voice_echo
