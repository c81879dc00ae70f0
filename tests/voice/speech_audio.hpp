/*
 * Speech for tests goes through a file: speak_to_wav writes it, read_pcm16_wav turns it into a
 * MonoAudio, and write_float_wav stores samples again in the float format. Nothing here resamples,
 * so the rate given to write_float_wav must be the rate the samples already have.
 */
#pragma once
// Spoken test audio: a phrase rendered by espeak-ng, read back as floats, and written as a 16 kHz
// 32-bit float WAV that whisper-cli reads without any conversion.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qb::testing_support {

struct MonoAudio {
  std::uint32_t sample_rate = 0;
  std::vector<float> samples;
};

// Renders `phrase` with espeak-ng into a 16-bit WAV at `path`.
inline bool speak_to_wav(const std::filesystem::path& path, const std::string& phrase) {
  const std::string command = "espeak-ng -w '" + path.string() + "' '" + phrase + "' >/dev/null 2>&1";
  // The shell also ends with a non-zero status when espeak-ng is not installed, so false covers
  // that case too.
  return std::system(command.c_str()) == 0;
}

// The first channel of a 16-bit PCM WAV, as floats.
inline std::optional<MonoAudio> read_pcm16_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  // Chunk fields may lie at unaligned offsets, so they are copied out rather than read through a
  // cast pointer.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  MonoAudio audio;
  std::uint16_t channels = 1;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      channels = u16(body + 2);
      audio.sample_rate = u32(body + 4);
      if (u16(body + 14) != 16) return std::nullopt;
    } else if (id == "data") {
      // A data size larger than the file is cut to the bytes really there.
      size = std::min(size, bytes.size() - body);
      // Stepping by a whole frame picks the first channel: stereo moves 4 bytes and reads 2. An
      // incomplete last frame is dropped.
      for (std::size_t i = 0; i + 2 * channels <= size; i += 2 * channels) {
        audio.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(body + i))) / 32768.0F);
      }
      return audio;
    }
    // RIFF chunks are padded to an even length, so a 5-byte body is followed by one filler byte.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

inline bool write_float_wav(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate) {
  std::ofstream out(path, std::ios::binary);
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(3);  // IEEE float
  put16(1);
  put32(rate);
  put32(rate * 4);
  put16(4);
  put16(32);
  out.write("data", 4);
  put32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
  // A stream keeps its failed state, so this also reports a failed open.
  return static_cast<bool>(out);
}

}  // namespace qb::testing_support
