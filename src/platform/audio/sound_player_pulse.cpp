/*
 * Plays a decoded sound through two stream callbacks that share one heap-held state with the
 * calling thread. The render callback copies samples out and advances the position, while the
 * error callback records a failure text. The caller sleeps on the condition variable until either
 * the last sample has been taken or a failure is set. It drains the stream only when there was no
 * failure, and closes it in both cases.
 */
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/audio/audio_output.hpp"
#include "platform/audio/libpulse.hpp"
#include "platform/audio/sound_player.hpp"

namespace qb {
namespace {

// A short target buffer: the sound starts soon and the drain does not wait for seconds of
// buffered silence on servers whose default is long.
constexpr std::chrono::microseconds kTargetLatency{100'000};

// The mutex guards `position` and `failure`; `samples` is filled before the stream opens and only
// read afterwards.
struct Playback {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> samples;
  std::size_t position = 0;
  std::optional<std::string> failure;
};

}  // namespace

Result<void> play_pcm(const PcmSound& sound) {
  if (sound.samples.empty()) return fail("The sound holds no samples.");
  auto loaded = load_libpulse();
  if (!loaded) return std::move(loaded).take_error();
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = sound.sample_rate;
  spec.channels = static_cast<std::uint8_t>(sound.channels);
  // The uncut channel count is checked first, because the 8-bit field would wrap it: 257 would
  // become 1 and look valid.
  if (sound.channels > PA_CHANNELS_MAX || (*loaded)->sample_spec_valid(&spec) == 0) {
    return fail("The sound has a format the sound server cannot play.");
  }

  auto playback = std::make_shared<Playback>();
  playback->samples.reserve(sound.samples.size());
  // Full scale maps to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
  for (const std::int16_t sample : sound.samples) playback->samples.push_back(static_cast<float>(sample) / 32768.0F);
  auto render = [playback](std::span<float> interleaved, std::chrono::microseconds) {
    std::lock_guard lock(playback->mutex);
    for (float& value : interleaved) {
      // Past the end the rest of the buffer must still be filled: 5 samples left in a buffer of 8
      // give 5 values and 3 zeros.
      value = playback->position < playback->samples.size() ? playback->samples[playback->position++] : 0.0F;
    }
    if (playback->position >= playback->samples.size()) playback->changed.notify_all();
  };
  auto on_error = [playback](const std::string& text) {
    {
      std::lock_guard lock(playback->mutex);
      playback->failure = fmt::format("The sound server did not finish the sound: {}", text);
    }
    playback->changed.notify_all();
  };
  const AudioOutputConfig config{"", sound.channels, sound.sample_rate, AudioSampleFormat::f32, kTargetLatency};
  auto stream = open_audio_output_stream(config, std::move(render), std::move(on_error));
  if (!stream) return fail(fmt::format("The sound server is unavailable: {}", stream.error()));
  std::optional<std::string> failure;
  {
    std::unique_lock lock(playback->mutex);
    // The condition is tested under the lock before sleeping, so a callback that finished earlier
    // is not missed.
    playback->changed.wait(lock, [&] { return playback->position >= playback->samples.size() || playback->failure; });
    failure = playback->failure;
  }
  if (!failure) (*stream)->drain();
  (*stream)->close();
  if (failure) return fail(*failure);
  return {};
}

Result<void> play_sound_file(const std::filesystem::path& path) {
  auto sound = read_wav_file(path);
  if (!sound) return std::move(sound).take_error();
  return play_pcm(*sound);
}

}  // namespace qb
