#pragma once
// Microphones of the sound server: listing, the default one, its configuration and a capture
// stream. Errors carry the sound server's own text; callers put it into their sentences.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qb {

struct AudioInputDevice {
  std::string name;    // what the user sees and chooses by
  std::string source;  // the sound server's own name of the source
};

// Every input that is not the monitor of an output, in the server's order.
Result<std::vector<AudioInputDevice>> list_audio_input_devices();
// The system's default input; nothing when the server names none or it cannot be read.
std::optional<AudioInputDevice> default_audio_input_device();

enum class AudioSampleFormat { f32, i16, u16 };
std::string_view to_string(AudioSampleFormat format);

struct AudioInputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  AudioSampleFormat format = AudioSampleFormat::f32;
};

// The device's own rate and channel count; the server delivers them as 32-bit float.
Result<AudioInputConfig> default_audio_input_config(const AudioInputDevice& device);

// Interleaved samples of one captured buffer, on the sound server's thread; `latency` is how long
// ago its first frame was captured, as the server measures it (0 until it can tell).
using AudioDataCallback = std::function<void(std::span<const float> interleaved, std::chrono::microseconds latency)>;
// The text of a stream failure, including the device going away.
using AudioErrorCallback = std::function<void(const std::string& text)>;

class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  // Stops capture; no callback runs once this returns. Destruction closes as well.
  virtual void close() = 0;
};

// Captures from `device` until closed; returns once audio is flowing.
Result<std::unique_ptr<AudioInputStream>> open_audio_input_stream(const AudioInputDevice& device,
                                                                  const AudioInputConfig& config,
                                                                  AudioDataCallback on_data,
                                                                  AudioErrorCallback on_error);

}  // namespace qb
