#pragma once
// One-shot speech's playback: the samples on a stream of their own, with the speech queue's
// gain rule, every rendered value handed to the echo reference. Returns once everything was
// rendered or the token was set (both success), or the output failed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.hpp"
#include "voice_audio/cancel_token.hpp"
#include "voice_audio/echo_reference.hpp"
#include "voice_output/speech_output.hpp"

namespace qb::voice_output {

Result<void> play_audio(std::span<const float> samples, std::uint32_t sample_rate, const CancelToken& token,
                        const std::shared_ptr<std::atomic<bool>>& ducked, const std::shared_ptr<EchoReference>& echo,
                        const AudioOutputBackend& backend = {});

}  // namespace qb::voice_output
