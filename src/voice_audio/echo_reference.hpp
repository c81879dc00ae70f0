#pragma once
// What the speakers played most recently, for the hands-free echo stage to subtract. Starts
// with no samples, no rate and no time of last write.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace qb {

struct EchoReference {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::optional<std::chrono::steady_clock::time_point> last_write;
};

}  // namespace qb
