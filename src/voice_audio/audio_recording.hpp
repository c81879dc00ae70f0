#pragma once
// A push-to-talk recording in progress: the capture thread, the channel that stops it and the
// cells its audio and error callbacks write.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/guarded.hpp"
#include "voice_audio/channel.hpp"

namespace qb {

using CapturedSamples = Guarded<std::vector<float>>;
using CaptureError = Guarded<std::optional<std::string>>;

inline constexpr const char* kMicrophoneStateUnavailable = "The microphone state is unavailable.";
inline constexpr const char* kMicrophoneBufferUnavailable = "The microphone audio buffer is unavailable.";

struct Acknowledged {};
// Stop; with a channel, answer on it once the stream is closed (stop and acknowledge), without
// one just stop.
struct AudioCaptureCommand {
  std::shared_ptr<Sender<Acknowledged>> acknowledge;
};

// The capture thread's first answer: the device's sample rate, or the sentence why it could not start.
using ReadyReply = std::variant<std::uint32_t, std::string>;

class AudioRecording {
 public:
  AudioRecording(Sender<AudioCaptureCommand> commands, std::thread capture_thread,
                 std::shared_ptr<CapturedSamples> samples, std::shared_ptr<CaptureError> error,
                 std::uint32_t sample_rate)
      : commands(std::move(commands)),
        capture_thread(std::move(capture_thread)),
        samples(std::move(samples)),
        error(std::move(error)),
        sample_rate(sample_rate) {}
  AudioRecording(AudioRecording&&) noexcept = default;
  AudioRecording& operator=(AudioRecording&&) = delete;
  // A recording dropped without a stop closes its channel, so the thread closes the stream and ends.
  ~AudioRecording() {
    { [[maybe_unused]] auto closing = std::move(commands); }
    if (capture_thread.joinable()) capture_thread.join();
  }

  Sender<AudioCaptureCommand> commands;
  std::thread capture_thread;
  std::shared_ptr<CapturedSamples> samples;
  std::shared_ptr<CaptureError> error;
  std::uint32_t sample_rate;
};

}  // namespace qb
