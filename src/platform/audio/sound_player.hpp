#pragma once
// Short sounds of our own: 16-bit PCM WAV files, played once through the desktop's sound server.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace qb {

struct PcmSound {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<std::int16_t> samples;  // interleaved frames
};

// Decodes a RIFF/WAVE image holding 16-bit integer PCM.
Result<PcmSound> decode_wav(std::span<const std::byte> bytes);
Result<PcmSound> read_wav_file(const std::filesystem::path& path);

// Plays `sound` to its end on the default output; blocks the calling thread meanwhile.
Result<void> play_pcm(const PcmSound& sound);
// read_wav_file, then play_pcm.
Result<void> play_sound_file(const std::filesystem::path& path);

}  // namespace qb
