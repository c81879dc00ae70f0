#pragma once
// The hands-free monitor's echo stage, held by its input callback: microphone blocks go in,
// 16 kHz blocks with the program's own playback removed come out. Without a canceller the
// blocks pass through unchanged.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "voice_audio/echo_reference.hpp"
#include "voice_echo/echo_canceller.hpp"

namespace qb {

class AutoEcho {
 public:
  AutoEcho(std::optional<voice_echo::EchoCanceller> canceller, std::shared_ptr<EchoReference> reference,
           std::uint64_t monitor_id);

  // A whole number of 10 ms frames at 16 kHz when cancelling (a short remainder waits for the
  // next block), else `samples` as they are. `capture_latency` is how long ago the microphone
  // heard the block (0 when unknown); with the playback's latency it tells the canceller how far
  // the echo lags what was played.
  std::vector<float> clean(std::span<const float> samples, std::chrono::microseconds capture_latency = {});
  bool cancelling() const { return canceller_.has_value(); }

 private:
  using Clock = std::chrono::steady_clock;

  // Takes what was played since the last call into the reference queue; whether the reference
  // is stale (nothing played for 100 ms or more, or never).
  bool take_reference(voice_echo::EchoCanceller& canceller);
  void feed_render(voice_echo::EchoCanceller& canceller, bool stale);
  void log_statistics(voice_echo::EchoCanceller& canceller);

  std::optional<voice_echo::EchoCanceller> canceller_;
  std::shared_ptr<EchoReference> reference_;
  std::uint64_t monitor_id_;
  Clock::time_point last_statistics_;
};

}  // namespace qb
