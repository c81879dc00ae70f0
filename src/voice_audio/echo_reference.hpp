#pragma once
// What the speakers played most recently, for the hands-free echo stage to subtract: at most two
// seconds of samples at the rate they were played at, and when they were last written. Every
// playback path hands it each rendered block, silence included. Starts with no samples, no rate
// and no time of last write.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "base/guarded.hpp"

namespace qb {

class EchoReference {
 public:
  struct Contents {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    std::optional<std::chrono::steady_clock::time_point> last_write;
    // How long after its writing the last block is heard, as its stream told; 0 when unknown.
    std::chrono::microseconds playback_latency{0};
  };

  // Appends a played block. A rate other than the stored one discards what is stored first; then
  // only the newest ⌊2 × rate⌋ samples are kept. `playback_latency` is the time until the block
  // is heard (0 when the stream cannot tell). Does nothing when the state is unavailable.
  void played(std::span<const float> samples, std::uint32_t sample_rate,
              std::chrono::microseconds playback_latency = {});

  // A copy of what is stored; empty when the state is unavailable.
  Contents contents();
  // What is stored, taken out: the samples are left empty, the rate and the time of the last
  // write stay. None when the state is unavailable.
  std::optional<Contents> take();

 private:
  struct State {
    std::deque<float> samples;
    std::uint32_t sample_rate = 0;
    std::optional<std::chrono::steady_clock::time_point> last_write;
    std::chrono::microseconds playback_latency{0};
  };
  Guarded<State> state_{"The echo reference is unavailable."};
};

}  // namespace qb
