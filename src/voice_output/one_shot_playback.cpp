/*
 * Plays one block of samples on a stream opened just for it and blocks the caller until the sound
 * ends, is cancelled or fails. play_audio converts the samples to the device's rate, puts them in
 * a shared PlaybackBuffer and opens the stream, whose callbacks then pull from that buffer or
 * record an error. The buffer's mutex guards the position, the finished flag and the failure text,
 * and its condition variable wakes the waiting caller.
 */
#include "voice_output/one_shot_playback.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "voice_audio/recorded_audio.hpp"

namespace qb::voice_output {
namespace {

struct PlaybackBuffer {
  PlaybackBuffer(std::vector<float> converted, CancelToken cancel, std::shared_ptr<std::atomic<bool>> ducked_flag,
                 std::shared_ptr<EchoReference> echo_reference, unsigned channel_count, std::uint32_t rate)
      : samples(std::move(converted)),
        token(std::move(cancel)),
        ducked(std::move(ducked_flag)),
        gain(ducked->load(std::memory_order_relaxed), rate),
        echo(std::move(echo_reference)),
        channels(std::max(channel_count, 1U)),
        sample_rate(rate) {}

  // The caller holds the mutex. One mono value is made for each frame and copied to all its
  // channels: 6 floats with 2 channels are 3 frames and add 3 values to `played`.
  void render(std::span<float> interleaved, std::chrono::microseconds latency) {
    for (std::size_t frame = 0; frame < interleaved.size(); frame += channels) {
      float value = 0.0F;
      // The end is noticed on the first frame after the last sample. With 480 samples and buffers
      // of 480 frames, `finished` is set by the second buffer; with 512 frames, by the first,
      // whose last 32 frames are silence.
      if (is_cancelled(token) || position >= samples.size()) {
        finished = true;
      } else {
        value = samples[position++] * gain.advance(ducked->load(std::memory_order_relaxed));
      }
      // Keeps the fill inside a buffer that ends in the middle of a frame.
      const std::size_t end = std::min(frame + channels, interleaved.size());
      std::fill(interleaved.begin() + static_cast<std::ptrdiff_t>(frame), interleaved.begin() + static_cast<std::ptrdiff_t>(end), value);
      played.push_back(value);
    }
    echo->played(played, sample_rate, latency);
    // Keeps the capacity, so later buffers of the same size need no allocation.
    played.clear();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> samples;
  std::size_t position = 0;
  std::vector<float> played;
  CancelToken token;
  std::shared_ptr<std::atomic<bool>> ducked;
  // Must stay declared after `ducked`: members are initialized in declaration order, and the
  // starting gain is read through that pointer.
  Gain gain;
  std::shared_ptr<EchoReference> echo;
  // At least 1, or the frame loop in render would never advance.
  unsigned channels;
  std::uint32_t sample_rate;
  bool finished = false;
  std::optional<std::string> failure;
};

}  // namespace

Result<void> play_audio(std::span<const float> samples, std::uint32_t sample_rate, const CancelToken& token,
                        const std::shared_ptr<std::atomic<bool>>& ducked, const std::shared_ptr<EchoReference>& echo,
                        const AudioOutputBackend& backend) {
  auto config = backend.default_config();
  if (!config) return fail(fmt::format("Unable to open the audio output device: {}", config.error()));
  if (!*config) return fail(kNoOutputDevice);
  auto buffer = std::make_shared<PlaybackBuffer>(resample_mono(samples, sample_rate, (*config)->sample_rate), token,
                                                 ducked, echo, (*config)->channels, (*config)->sample_rate);
  auto render = [buffer](std::span<float> interleaved, std::chrono::microseconds latency) {
    std::lock_guard lock(buffer->mutex);
    buffer->render(interleaved, latency);
    if (buffer->finished) buffer->changed.notify_all();
  };
  // A lost output renders nothing more: the playback ends with the stream's text.
  auto on_error = [buffer](const std::string& text) {
    {
      std::lock_guard lock(buffer->mutex);
      buffer->failure = fmt::format("Local speech playback stopped: {}", text);
      buffer->finished = true;
    }
    buffer->changed.notify_all();
  };
  auto stream = backend.open(**config, std::move(render), std::move(on_error));
  if (!stream) return fail(fmt::format("Unable to initialize the local speech output stream: {}", stream.error()));
  std::optional<std::string> failure;
  {
    std::unique_lock lock(buffer->mutex);
    // A stop must end the wait within 100 ms even when the sound server asks for nothing more
    // (a render callback would see the token first), so the token is looked at every 10 ms.
    while (!buffer->finished) {
      buffer->changed.wait_for(lock, std::chrono::milliseconds(10));
      if (is_cancelled(token)) break;
    }
    // Copied under the lock, since the error callback may still run until the stream is closed.
    failure = buffer->failure;
  }
  (*stream)->close();
  // A failure recorded before the wait ended is reported even if the token was set too.
  if (failure) return fail(*failure);
  return {};
}

}  // namespace qb::voice_output
