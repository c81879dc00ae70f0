#pragma once
// sherpa-onnx's streaming linear resampler between two rates: filter cut-off at 0.495 of the
// lower rate, six zeros. It never flushes, so a block's last samples come out with the next one.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/audio/libsherpa_onnx.hpp"

namespace qb {

class LinearResampler {
 public:
  static Result<LinearResampler> create(std::uint32_t input_rate, std::uint32_t output_rate);

  std::vector<float> resample(std::span<const float> samples);
  void reset();

  // A whole recording in one pass, its last samples flushed out with it.
  static Result<std::vector<float>> resample_all(std::span<const float> samples, std::uint32_t input_rate,
                                                 std::uint32_t output_rate);

 private:
  explicit LinearResampler(LinearResamplerHandle handle) : handle_(std::move(handle)) {}
  std::vector<float> run(std::span<const float> samples, bool flush);
  LinearResamplerHandle handle_;
};

}  // namespace qb
