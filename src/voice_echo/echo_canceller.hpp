#pragma once
// The working state of the hands-free echo stage for one monitor run: the processor, the
// resamplers that bring the microphone and the played audio to 16 kHz, and the samples of each
// waiting for a whole 10 ms frame.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "platform/audio/linear_resampler.hpp"
#include "voice_echo/echo_processor.hpp"

namespace qb::voice_echo {

struct EchoCanceller {
  std::unique_ptr<EchoProcessor> processor;
  std::optional<LinearResampler> microphone_resampler;
  // The rate of the played audio last seen; none before any was seen.
  std::optional<std::uint32_t> reference_rate;
  std::optional<LinearResampler> reference_resampler;
  std::deque<float> capture_queue;
  std::deque<float> reference_queue;
  std::optional<std::chrono::steady_clock::time_point> last_reference_fed;
  // How long the last played block takes to reach the speakers, as its stream told; 0 unknown.
  std::chrono::microseconds playback_latency{0};
};

// A canceller for a microphone at `microphone_rate` (0 or 16 000: no resampling) around `processor`.
Result<EchoCanceller> create_echo_canceller(std::uint32_t microphone_rate, std::unique_ptr<EchoProcessor> processor);

}  // namespace qb::voice_echo
