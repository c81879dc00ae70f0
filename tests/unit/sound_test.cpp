/*
 * Tests the alert sound from its bytes to its playback. The first part builds small WAV images in
 * memory, some of them deliberately malformed, and checks what decode_wav returns for each. The
 * second part plays the real chime through a private PulseAudio daemon that the test starts
 * itself, and also tries an unreachable server and a missing file. Background playback is judged
 * by its log line, so the fixture installs the log capture before any sound task starts.
 */
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "background_notifications/sound.hpp"
#include "captured_log.hpp"
#include "platform/audio/sound_player.hpp"
#include "scoped_environment.hpp"

extern char** environ;

namespace qb {
namespace {

using testing_support::ScopedEnvironment;

namespace fs = std::filesystem;

// Reaches from the fixtures into the source tree, so the tests use the real chime. The path keeps
// its ".." parts, and the log check later compares against exactly this spelling.
const fs::path kNeedsYouChime = fs::path(QB_FIXTURES_DIR) / ".." / ".." / "src" / "background_notifications" /
                                "sounds" / "needs-you.wav";

// ---- WAV images built byte by byte ----

void put_u16(std::vector<std::byte>& out, unsigned value) {
  out.push_back(std::byte(value & 0xFF));
  out.push_back(std::byte((value >> 8) & 0xFF));
}
// The low half goes first, so 44100 becomes 44 AC 00 00.
void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}
// Copies exactly four characters, which is why the format tag is passed as "fmt " with its
// trailing space.
void put_tag(std::vector<std::byte>& out, const char* tag) {
  for (int index = 0; index < 4; ++index) out.push_back(std::byte(tag[index]));
}
// A declared_size overrides the size in the header only; the body is written as it is. That is how
// a case claims more data than it holds.
void put_chunk(std::vector<std::byte>& out, const char* tag, const std::vector<std::byte>& body,
               std::optional<std::uint32_t> declared_size = std::nullopt) {
  put_tag(out, tag);
  put_u32(out, declared_size.value_or(static_cast<std::uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  // RIFF chunks start on even offsets, and the padding byte isn't counted in the declared size. A
  // body of 3 bytes declares 3 but takes 8 + 3 + 1 = 12 bytes.
  if (body.size() % 2 == 1) out.push_back(std::byte{0});
}

// The plain block is 16 bytes long. The extensible form adds 24 more and makes 40, with the real
// format code moved into the sub-format at the end.
std::vector<std::byte> format_block(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits,
                                    bool extensible_pcm = false) {
  std::vector<std::byte> body;
  // 0xFFFE marks the extensible layout; the format argument is ignored in that case.
  put_u16(body, extensible_pcm ? 0xFFFE : format);
  put_u16(body, channels);
  put_u32(body, rate);
  // Bytes per second, then bytes per frame. For 44100 Hz, 2 channels and 16 bits that gives 176400
  // and 4.
  put_u32(body, rate * channels * bits / 8);
  put_u16(body, channels * bits / 8);
  put_u16(body, bits);
  if (extensible_pcm) {
    // The size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
    // sub-format.
    put_u16(body, 22);
    put_u16(body, bits);
    put_u32(body, 0);
    put_u16(body, 1);  // the PCM sub-format
    // Fills the 16-byte sub-format after its two-byte code, so a decoder that accepts this block
    // has to go by those first two bytes.
    for (int index = 0; index < 14; ++index) body.push_back(std::byte{0});
  }
  return body;
}

std::vector<std::byte> samples_block(const std::vector<std::int16_t>& samples) {
  std::vector<std::byte> body;
  // The cast keeps the bit pattern of negative samples: -1 is written as FF FF and -32768 as 00
  // 80.
  for (auto sample : samples) put_u16(body, static_cast<std::uint16_t>(sample));
  return body;
}

std::vector<std::byte> riff(const std::vector<std::vector<std::byte>>& chunks) {
  std::vector<std::byte> out;
  put_tag(out, "RIFF");
  // The RIFF size counts the "WAVE" tag but not the 8 bytes before it. For the Mono case that is 4
  // + 24 + 20 = 48, in an image of 56 bytes.
  std::size_t size = 4;
  for (const auto& chunk : chunks) size += chunk.size();
  put_u32(out, static_cast<std::uint32_t>(size));
  put_tag(out, "WAVE");
  for (const auto& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// Returns each chunk on its own, so a case can leave one out or change the order.
std::vector<std::byte> chunk(const char* tag, const std::vector<std::byte>& body,
                             std::optional<std::uint32_t> declared_size = std::nullopt) {
  std::vector<std::byte> out;
  put_chunk(out, tag, body, declared_size);
  return out;
}

struct WavCase {
  std::string name;
  std::vector<std::byte> bytes;
  std::optional<std::string> error;  // none: decodes to `expected`
  // Not looked at when error is set, so failing cases leave it empty.
  PcmSound expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const WavCase& test, std::ostream* out) { *out << test.name; }

class WavDecoding : public testing::TestWithParam<WavCase> {};

TEST_P(WavDecoding, AcceptsOnly16BitPcm) {
  const auto& test = GetParam();
  auto sound = decode_wav(test.bytes);
  if (test.error) {
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error(), *test.error);
    return;
  }
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->sample_rate, test.expected.sample_rate);
  EXPECT_EQ(sound->channels, test.expected.channels);
  EXPECT_EQ(sound->samples, test.expected.samples);
}

// Holds both signs and both 16-bit limits, to catch mistakes in byte order or sign. Six samples
// also divide evenly into three stereo frames.
const std::vector<std::int16_t> kSamples{0, 1, -1, 32767, -32768, 1234};

// The less obvious cases: the odd-sized LIST chunk is found correctly only if its padding byte is
// skipped too. Three samples in stereo make one whole frame, so 5 and 6 stay and 7 is dropped. The
// truncated case declares 4000 bytes over a body of 12. Float uses format code 3 with 32 bits. An
// empty data chunk and a missing one must give the same message. The last argument turns the case
// names into test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sound, WavDecoding,
    testing::Values(
        WavCase{"Mono", riff({chunk("fmt ", format_block(1, 1, 16000, 16)), chunk("data", samples_block(kSamples))}),
                std::nullopt, PcmSound{16000, 1, kSamples}},
        WavCase{"Stereo", riff({chunk("fmt ", format_block(1, 2, 44100, 16)), chunk("data", samples_block(kSamples))}),
                std::nullopt, PcmSound{44100, 2, kSamples}},
        WavCase{"ExtensiblePcm",
                riff({chunk("fmt ", format_block(1, 1, 22050, 16, true)), chunk("data", samples_block(kSamples))}),
                std::nullopt, PcmSound{22050, 1, kSamples}},
        WavCase{"OddSizedChunkBeforeSamplesIsSkipped",
                riff({chunk("fmt ", format_block(1, 1, 8000, 16)), chunk("LIST", std::vector<std::byte>(3)),
                      chunk("data", samples_block(kSamples))}),
                std::nullopt, PcmSound{8000, 1, kSamples}},
        WavCase{"PartialFrameIsDropped",
                riff({chunk("fmt ", format_block(1, 2, 8000, 16)), chunk("data", samples_block({5, 6, 7}))}),
                std::nullopt, PcmSound{8000, 2, {5, 6}}},
        WavCase{"EightBit", riff({chunk("fmt ", format_block(1, 1, 8000, 8)), chunk("data", samples_block(kSamples))}),
                "The sound file is not 16-bit PCM.", {}},
        WavCase{"Float", riff({chunk("fmt ", format_block(3, 1, 8000, 32)), chunk("data", samples_block(kSamples))}),
                "The sound file is not 16-bit PCM.", {}},
        WavCase{"NotRiff", std::vector<std::byte>(64, std::byte{'x'}), "The sound file is not a WAV file.", {}},
        WavCase{"Empty", {}, "The sound file is not a WAV file.", {}},
        WavCase{"TruncatedSamples",
                riff({chunk("fmt ", format_block(1, 1, 8000, 16)), chunk("data", samples_block(kSamples), 4000)}),
                "The sound file is truncated.", {}},
        WavCase{"SamplesBeforeFormat",
                riff({chunk("data", samples_block(kSamples)), chunk("fmt ", format_block(1, 1, 8000, 16))}),
                "The sound file has no format block before its samples.", {}},
        WavCase{"NoChannels", riff({chunk("fmt ", format_block(1, 0, 8000, 16)), chunk("data", samples_block(kSamples))}),
                "The sound file has an unsupported channel count.", {}},
        WavCase{"NoSampleRate", riff({chunk("fmt ", format_block(1, 1, 0, 16)), chunk("data", samples_block(kSamples))}),
                "The sound file has an unsupported sample rate.", {}},
        WavCase{"ShortFormatBlock", riff({chunk("fmt ", std::vector<std::byte>(10)), chunk("data", samples_block(kSamples))}),
                "The sound file's format block is too short.", {}},
        WavCase{"NoSamples", riff({chunk("fmt ", format_block(1, 1, 8000, 16)), chunk("data", {})}),
                "The sound file holds no samples.", {}},
        WavCase{"NoDataChunk", riff({chunk("fmt ", format_block(1, 1, 8000, 16))}), "The sound file holds no samples.",
                {}}),
    [](const auto& info) { return info.param.name; });

TEST(Sound, TheNeedsYouChimeIsAShortMonoPcmSound) {
  auto chime = read_wav_file(kNeedsYouChime);
  ASSERT_TRUE(chime) << chime.error();
  EXPECT_EQ(chime->channels, 1);
  // Samples divided by rate gives seconds only because the sound is mono; with two channels the
  // count would be twice the number of frames.
  const double seconds = static_cast<double>(chime->samples.size()) / chime->sample_rate;
  EXPECT_GT(seconds, 0.1);
  EXPECT_LT(seconds, 1.0);
}

TEST(Sound, MissingFileIsAnError) {
  auto sound = read_wav_file("/nonexistent/quorbital/sound.wav");
  ASSERT_FALSE(sound);
  EXPECT_TRUE(sound.error().starts_with("Unable to read sound file /nonexistent/quorbital/sound.wav: ")) << sound.error();
}

// ---- playback through a real sound server ----

// A private PulseAudio daemon with one null sink, reachable on its own socket.
class SoundServer {
 public:
  explicit SoundServer(const fs::path& directory) : socket_(directory / "native") {
    const std::string runtime = "PULSE_RUNTIME_PATH=" + directory.string();
    const std::string home = "HOME=" + directory.string();
    // Anonymous access lets the test connect without the authentication cookie a client would
    // otherwise need.
    const std::string socket_module = "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
    // "-n" skips the default start-up script, so only the modules named here are loaded. Staying
    // in the foreground keeps pid_ the daemon's own process, and the idle time of -1 stops it from
    // leaving while no client is connected.
    std::vector<std::string> arguments{"pulseaudio",         "-n",
                                       "--daemonize=no",     "--exit-idle-time=-1",
                                       "--disable-shm=yes",  "--log-level=error",
                                       "--load=module-null-sink sink_name=quorbital_test",
                                       "--load=" + socket_module};
    // posix_spawnp wants null-terminated arrays of mutable pointers. These point into the strings
    // above, so the strings must not change or go away before the call.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The daemon gets just these three variables, which keeps the user's own home and sound
    // settings out of the test.
    std::vector<std::string> environment{runtime, home, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The pid isn't meaningful after a failed spawn, so it is put back to the value that started()
    // and the destructor recognise.
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~SoundServer() {
    // Must come before kill: a pid of -1 would send the signal to every process the user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits for the daemon to end and reaps it, so it is gone before the fixture deletes its
    // directory.
    waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }
  std::string address() const { return "unix:" + socket_.string(); }

  // Waits until the daemon has made its socket (or has given up).
  bool wait_until_listening() const {
    // 300 attempts 50 ms apart give the daemon about 15 seconds.
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (fs::exists(socket_)) return true;
      // Returns the pid only once the daemon has exited, so a daemon that fails at start-up ends
      // the wait early.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

class SoundPlayback : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("qb-sound-" + std::to_string(getpid()));
    fs::create_directories(directory_);
    log_ = &testing_support::CapturedLog::install();
  }
  void TearDown() override {
    testing_support::CapturedLog::install();
    fs::remove_all(directory_);
  }

  fs::path directory_;
  testing_support::CapturedLog* log_ = nullptr;
};

TEST_F(SoundPlayback, PlaysTheChimeThroughARunningSoundServer) {
  SoundServer server(directory_);
  // A machine without the daemon skips the test; one that starts but never listens fails it.
  if (!server.started()) GTEST_SKIP() << "pulseaudio is not installed";
  ASSERT_TRUE(server.wait_until_listening());
  // Declared after the server, so the variable is restored before the daemon is stopped.
  ScopedEnvironment address("PULSE_SERVER", server.address());

  spawn_sound_task(kNeedsYouChime);
  auto line = log_->wait_for("INFO Played alert sound ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "INFO Played alert sound " + kNeedsYouChime.string());
}

TEST_F(SoundPlayback, UnreachableSoundServerIsAWarningNotACrash) {
  // Nothing creates a socket at this path, so connecting has to fail even if the user's own sound
  // server is running.
  ScopedEnvironment address("PULSE_SERVER", "unix:" + (directory_ / "nobody-listens").string());

  auto played = play_sound_file(kNeedsYouChime);
  ASSERT_FALSE(played);
  EXPECT_TRUE(played.error().starts_with("The sound server is unavailable: ")) << played.error();

  spawn_sound_task(kNeedsYouChime);
  auto line = log_->wait_for("WARN Unable to play alert sound: ");
  ASSERT_TRUE(line);
  // The direct call above supplies the expected text, so the background task must log the same
  // error behind its prefix.
  EXPECT_EQ(*line, "WARN Unable to play alert sound: " + played.error());
}

TEST_F(SoundPlayback, UnreadableFileIsAWarning) {
  // Reading the file is expected to fail before a server matters, so PULSE_SERVER is left as it
  // is.
  spawn_sound_task(directory_ / "missing.wav");
  auto line = log_->wait_for("WARN Unable to play alert sound: Unable to read sound file ");
  EXPECT_TRUE(line);
}

}  // namespace
}  // namespace qb
