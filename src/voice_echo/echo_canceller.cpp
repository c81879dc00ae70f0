/*
 * Assembles an echo canceller around a given processor, adding a microphone resampler only where
 * the rates differ.
 */
#include "voice_echo/echo_canceller.hpp"

namespace qb::voice_echo {

Result<EchoCanceller> create_echo_canceller(std::uint32_t microphone_rate, std::unique_ptr<EchoProcessor> processor) {
  EchoCanceller canceller;
  canceller.processor = std::move(processor);
  // A rate of 0 is no error here; it just gets no resampler.
  if (microphone_rate != kEchoRate && microphone_rate != 0) {
    auto resampler = LinearResampler::create(microphone_rate, kEchoRate);
    if (!resampler) return fail("Unable to prepare audio for echo cancellation.");
    canceller.microphone_resampler.emplace(std::move(resampler).value());
  }
  return canceller;
}

}  // namespace qb::voice_echo
