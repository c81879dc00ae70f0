#include <memory>

#include <fmt/format.h>

#include "platform/audio/libpulse.hpp"
#include "platform/audio/sound_player.hpp"

namespace qb {
namespace {

constexpr pa_usec_t kTargetLatencyMicroseconds = 100'000;

struct SimpleStreamFree {
  const Libpulse* pulse;
  void operator()(pa_simple* stream) const { pulse->simple_free(stream); }
};
using SimpleStream = std::unique_ptr<pa_simple, SimpleStreamFree>;

Error sound_server_error(const Libpulse& pulse, std::string_view step, int code) {
  return fail(fmt::format("The sound server {}: {}", step, pulse.strerror(code)));
}

}  // namespace

Result<void> play_pcm(const PcmSound& sound) {
  if (sound.samples.empty()) return fail("The sound holds no samples.");
  auto loaded = load_libpulse();
  if (!loaded) return std::move(loaded).take_error();
  const Libpulse& pulse = **loaded;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = sound.sample_rate;
  spec.channels = static_cast<std::uint8_t>(sound.channels);
  if (pulse.sample_spec_valid(&spec) == 0) return fail("The sound has a format the sound server cannot play.");

  // A short target buffer: the sound starts soon and the drain does not wait for seconds of
  // buffered silence on servers whose default is long.
  pa_buffer_attr buffering{};
  buffering.maxlength = static_cast<std::uint32_t>(-1);
  buffering.tlength = static_cast<std::uint32_t>(pulse.usec_to_bytes(kTargetLatencyMicroseconds, &spec));
  buffering.prebuf = static_cast<std::uint32_t>(-1);
  buffering.minreq = static_cast<std::uint32_t>(-1);
  buffering.fragsize = static_cast<std::uint32_t>(-1);

  int code = 0;
  SimpleStream stream(pulse.simple_new(nullptr, "Quorbital", PA_STREAM_PLAYBACK, nullptr, "Alert sound", &spec, nullptr,
                                      &buffering, &code),
                      SimpleStreamFree{&pulse});
  if (!stream) return sound_server_error(pulse, "is unavailable", code);
  if (pulse.simple_write(stream.get(), sound.samples.data(), sound.samples.size() * sizeof(std::int16_t), &code) < 0) {
    return sound_server_error(pulse, "refused the sound", code);
  }
  if (pulse.simple_drain(stream.get(), &code) < 0) return sound_server_error(pulse, "did not finish the sound", code);
  return {};
}

Result<void> play_sound_file(const std::filesystem::path& path) {
  auto sound = read_wav_file(path);
  if (!sound) return std::move(sound).take_error();
  return play_pcm(*sound);
}

}  // namespace qb
