#pragma once
// The speakers of the sound server: the default output's configuration and a playback stream
// that asks for each buffer as it is due. Errors carry the sound server's own text; callers put
// it into their sentences.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "platform/audio/audio_input.hpp"

namespace qb {

struct AudioOutputConfig {
  std::string sink;  // the sound server's own name of the output; empty for the default one
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  AudioSampleFormat format = AudioSampleFormat::f32;
  // What the server keeps queued: a few tens of ms, so a stop or a change of gain is heard soon.
  std::chrono::microseconds target_latency{30'000};
};

// The system's default output: its rate and channel count, played as 32-bit float. Nothing (no
// error) when the server names no default output or it cannot be found; the server's text when
// the server cannot be reached.
Result<std::optional<AudioOutputConfig>> default_audio_output_config();

// Fills one buffer of interleaved samples, on the sound server's thread; `latency` is how long
// until its first frame is heard, as the server measures it (0 until it can tell).
using AudioRenderCallback = std::function<void(std::span<float> interleaved, std::chrono::microseconds latency)>;

class AudioOutputStream {
 public:
  virtual ~AudioOutputStream() = default;
  // Stops playback; no callback runs once this returns. Destruction closes as well. Never call
  // it from one of the stream's own callbacks.
  virtual void close() = 0;
  // Renders no more and waits until everything rendered so far has been played.
  virtual void drain() = 0;
};

// Plays what `on_render` writes, in buffers of about 10 ms with a few tens of ms queued at the
// server (the config's target latency), until closed; returns once the stream runs. `on_error` hears a stream failure,
// including the output going away (the stream then stays silent until closed).
Result<std::unique_ptr<AudioOutputStream>> open_audio_output_stream(const AudioOutputConfig& config,
                                                                    AudioRenderCallback on_render,
                                                                    AudioErrorCallback on_error);

}  // namespace qb
