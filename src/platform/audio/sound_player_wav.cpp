/*
 * Turns WAV bytes into interleaved 16-bit samples. read_wav_file checks the size, loads the whole
 * file and passes it to decode_wav, which walks the chunks in file order with a ByteReader. A
 * format chunk goes through read_format, other unknown chunks are stepped over, and the first data
 * chunk ends the walk. The format must come before the data, since it supplies the frame size.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/audio/sound_player.hpp"

namespace qb {
namespace {

constexpr std::uintmax_t kLargestSoundFile = 16 * 1024 * 1024;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// A forward cursor over borrowed bytes, which must outlive it. tag, u16, u32 and take do not check
// the bounds themselves, so `has` must have confirmed enough bytes before they are called.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  // Since `offset_` stays at or below the size, the subtraction cannot wrap, whereas adding a huge
  // `count` to the offset could.
  bool has(std::size_t count) const { return bytes_.size() - offset_ >= count; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

  std::string_view tag() {
    auto text = std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset_), 4);
    offset_ += 4;
    return text;
  }
  std::uint16_t u16() {
    // The least significant byte comes first: the bytes 0x44 0xAC give 0xAC44, which is 44100.
    auto value = static_cast<std::uint16_t>(byte_at(0) | byte_at(1) << 8);
    offset_ += 2;
    return value;
  }
  std::uint32_t u32() {
    auto value = static_cast<std::uint32_t>(byte_at(0) | byte_at(1) << 8 | byte_at(2) << 16 |
                                            static_cast<std::uint32_t>(byte_at(3)) << 24);
    offset_ += 4;
    return value;
  }
  std::span<const std::byte> take(std::size_t count) {
    auto part = bytes_.subspan(offset_, count);
    offset_ += count;
    return part;
  }
  // Unlike take, this stops at the end of the bytes when `count` is larger than what remains.
  void skip(std::size_t count) { offset_ += std::min(count, remaining()); }

 private:
  unsigned byte_at(std::size_t index) const { return std::to_integer<unsigned>(bytes_[offset_ + index]); }

  std::span<const std::byte> bytes_;
  std::size_t offset_ = 0;
};

struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

Result<WavFormat> read_format(std::span<const std::byte> chunk) {
  ByteReader reader(chunk);
  if (!reader.has(16)) return fail("The sound file's format block is too short.");
  const std::uint16_t format = reader.u16();
  WavFormat result;
  result.channels = reader.u16();
  result.sample_rate = reader.u32();
  reader.skip(6);  // byte rate and block alignment follow from the rest
  const std::uint16_t bits = reader.u16();
  if (format == kFormatExtensible) {
    // Ten more bytes are needed here: the eight skipped next and the two that begin the sub-format
    // and hold the actual format code.
    if (!reader.has(10)) return fail("The sound file's format block is too short.");
    reader.skip(8);  // extension size, valid bits, channel mask
    if (reader.u16() != kFormatPcm) return fail("The sound file is not 16-bit PCM.");
  } else if (format != kFormatPcm) {
    return fail("The sound file is not 16-bit PCM.");
  }
  if (bits != 16) return fail("The sound file is not 16-bit PCM.");
  // Zero must be refused here because decode_wav divides by a frame size computed from the channel
  // count.
  if (result.channels == 0 || result.channels > 8) return fail("The sound file has an unsupported channel count.");
  if (result.sample_rate == 0 || result.sample_rate > 384000) {
    return fail("The sound file has an unsupported sample rate.");
  }
  return result;
}

}  // namespace

Result<PcmSound> decode_wav(std::span<const std::byte> bytes) {
  ByteReader reader(bytes);
  // Twelve bytes cover both tags and the size between them, so the reads up to the WAVE tag need
  // no further check.
  if (!reader.has(12) || reader.tag() != "RIFF") return fail("The sound file is not a WAV file.");
  reader.skip(4);  // the RIFF size is not trusted: chunks are bounded by the bytes present
  if (reader.tag() != "WAVE") return fail("The sound file is not a WAV file.");

  std::optional<WavFormat> format;
  // Fewer than eight bytes cannot hold a chunk header, so a short tail ends the walk without an
  // error of its own.
  while (reader.has(8)) {
    const std::string_view tag = reader.tag();
    const std::uint32_t size = reader.u32();
    if (!reader.has(size)) return fail("The sound file is truncated.");
    auto chunk = reader.take(size);
    // Chunks start at even offsets, so a 5-byte chunk is followed by one padding byte. A missing
    // pad after the last chunk is tolerated because skip stops at the end.
    if (size % 2 == 1) reader.skip(1);
    if (tag == "fmt ") {
      auto parsed = read_format(chunk);
      if (!parsed) return std::move(parsed).take_error();
      format = *parsed;
    } else if (tag == "data") {
      if (!format) return fail("The sound file has no format block before its samples.");
      const std::size_t frame_bytes = std::size_t{2} * format->channels;
      PcmSound sound{.sample_rate = format->sample_rate, .channels = format->channels, .samples = {}};
      // The integer division drops an incomplete last frame: 10 bytes of stereo at 4 bytes a frame
      // give 2 frames, so 4 samples, and the last 2 bytes stay unread.
      sound.samples.resize(chunk.size() / frame_bytes * format->channels);
      ByteReader samples(chunk);
      for (auto& sample : sound.samples) sample = static_cast<std::int16_t>(samples.u16());
      if (sound.samples.empty()) return fail("The sound file holds no samples.");
      return sound;
    }
  }
  return fail("The sound file holds no samples.");
}

Result<PcmSound> read_wav_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return fail(fmt::format("Unable to read sound file {}: {} (os error {})", path.string(), error.message(), error.value()));
  // The limit is applied before the buffer is allocated, so an oversized file costs no memory.
  if (size > kLargestSoundFile) return fail(fmt::format("The sound file {} is too large.", path.string()));
  std::ifstream file(path, std::ios::binary);
  std::vector<std::byte> bytes(size);
  // One check covers a file that did not open and one that became shorter after its size was
  // taken, since both leave the stream in a failed state.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return fail(fmt::format("Unable to read sound file {}.", path.string()));
  }
  return decode_wav(bytes);
}

}  // namespace qb
