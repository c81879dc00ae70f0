#pragma once
// The speech queue's output: one stream on the default output device, kept open while queued
// speech plays, that plays chunks back to back as segments, tells each segment's owner how it
// ended, lowers the gain while the user talks over the answer (ducking), hands every rendered
// value to the echo reference and closes once it has been idle for 3 seconds. The queue thread
// calls every operation; the sound server's thread renders.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/audio/audio_output.hpp"
#include "voice_audio/cancel_token.hpp"
#include "voice_audio/channel.hpp"
#include "voice_audio/echo_reference.hpp"

namespace qb::voice_output {

inline constexpr float kNormalGain = 1.0F;
inline constexpr float kDuckedGain = 0.2F;
inline constexpr const char* kNoOutputDevice = "No audio output device is available. Connect or enable speakers and try again.";
inline constexpr const char* kOutputStateUnavailable = "The local speech output state is unavailable.";

// The frames of the 80 ms ramp between the two gains: max(1, max(rate, 1) × 80 / 1000).
std::uint32_t ramp_frames(std::uint32_t sample_rate);

// The gain of a playback path: starts at its target, then moves one step a rendered frame
// toward the target the ducked flag names, never past it.
class Gain {
 public:
  Gain(bool ducked, std::uint32_t sample_rate)
      : value_(ducked ? kDuckedGain : kNormalGain), step_((kNormalGain - kDuckedGain) / static_cast<float>(ramp_frames(sample_rate))) {}
  float advance(bool ducked);
  float value() const { return value_; }

 private:
  float value_;
  float step_;
};

enum class PlayStatus { completed, cancelled, failed };
struct PlayOutcome {
  PlayStatus status;
  std::string message;  // for failed
};

struct Segment {
  Sender<PlayOutcome> outcome;
  std::vector<float> samples;
  CancelToken token;
  std::size_t position = 0;
};

// What the queue thread and the render callback share, under one mutex.
struct OutputState {
  OutputState(std::shared_ptr<std::atomic<bool>> ducked_flag, std::shared_ptr<EchoReference> echo_reference,
              unsigned channel_count, std::uint32_t rate)
      : ducked(std::move(ducked_flag)),
        gain(ducked->load(std::memory_order_relaxed), rate),
        echo(std::move(echo_reference)),
        channels(std::max(channel_count, 1U)),
        sample_rate(rate) {}

  // The next mono value: the front segment's next sample times the gain, 0 when none is left.
  // Cancelled and finished segments are removed on the way, their outcome sent.
  float next_sample();
  // Removes every segment, sending each `outcome`.
  void end_all(const PlayOutcome& outcome);
  // Fills one buffer of interleaved frames and hands the values to the echo reference with the
  // time until they are heard; true when the number of segments changed.
  bool render(std::span<float> interleaved, std::chrono::microseconds latency = {});

  std::deque<Segment> segments;
  std::vector<float> played;
  std::shared_ptr<std::atomic<bool>> ducked;
  Gain gain;
  std::shared_ptr<EchoReference> echo;
  unsigned channels;
  std::uint32_t sample_rate;
  // Set when the stream failed or its device went away; the queue thread then closes it.
  bool broken = false;
};

// Where the output's streams come from: the sound server, or a stand-in in tests.
struct AudioOutputBackend {
  std::function<Result<std::optional<AudioOutputConfig>>()> default_config = default_audio_output_config;
  std::function<Result<std::unique_ptr<AudioOutputStream>>(const AudioOutputConfig&, AudioRenderCallback, AudioErrorCallback)>
      open = open_audio_output_stream;
};

class SpeechOutput {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  SpeechOutput(std::shared_ptr<std::atomic<bool>> ducked, std::shared_ptr<EchoReference> echo,
               AudioOutputBackend backend = {}, Clock now = std::chrono::steady_clock::now);
  ~SpeechOutput() { close(); }
  SpeechOutput(const SpeechOutput&) = delete;
  SpeechOutput& operator=(const SpeechOutput&) = delete;

  // Appends the samples, converted to the stream's rate, as a new segment; opens the stream first
  // when none is open (or the open one broke). The receiver hears exactly one outcome.
  Result<Receiver<PlayOutcome>> play(std::span<const float> samples, std::uint32_t sample_rate, const CancelToken& token);
  // Returns once at most `maximum` segments remain, the token is set or no stream is open.
  void wait_until_at_most(std::size_t maximum, const CancelToken& token);
  // Closes a broken stream at once, an idle one at the first check 3 seconds after the first
  // check that found it idle.
  void close_when_idle();
  // Stops the stream; every segment still queued ends as cancelled.
  void close();

  bool is_open() const { return stream_ != nullptr; }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<OutputState> state;
  };

  Result<void> open_stream();

  std::shared_ptr<std::atomic<bool>> ducked_;
  std::shared_ptr<EchoReference> echo_;
  AudioOutputBackend backend_;
  Clock now_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<AudioOutputStream> stream_;
  std::optional<std::chrono::steady_clock::time_point> idle_since_;
};

}  // namespace qb::voice_output
