// Recording through a private sound server: listing, choosing, capturing what the speakers play,
// silence and a microphone that goes away mid-recording.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "captured_log.hpp"
#include "platform/audio/sound_player.hpp"
#include "private_sound_server.hpp"
#include "voice_audio/recorded_audio.hpp"
#include "voice_audio/voice_audio_service.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::kMicrophoneName;
using testing_support::PrivateSoundServer;

// Drives the voice audio service against a sound server started for the test, whose microphone
// hears what its speakers play. A typical test starts the server, starts a recording, plays a WAV
// file through the server, stops the recording and then judges the returned samples or the exact
// error sentence. The WAV comes from espeak-ng or from samples built in the test, and a
// correlation search decides whether a recorded phrase is the one that was played. The fixture
// gives each test its own folder and a captured log. Tests that need the server must pass through
// the skip-or-fail macro before they touch it.
const std::string kSilenceSentence =
    "The microphone captured silence. Check the selected input device, microphone permission, and mute control, then "
    "try again.";

// A 16-bit PCM WAV of interleaved frames.
void write_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& frames) {
  // Binary mode keeps the stream from altering sample bytes that look like line ends. The helpers
  // write integers in the machine's own byte order, which matches the WAV format on little-endian
  // machines.
  std::ofstream out(path, std::ios::binary);
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // `frames` holds single samples, not whole frames, so the size needs no channel factor: one
  // second of 48 kHz stereo is 96,000 entries and 192,000 bytes.
  const auto bytes = static_cast<std::uint32_t>(frames.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk header make 36, then the samples follow.
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(channels);
  put32(rate);
  put32(rate * channels * 2);
  put16(static_cast<std::uint16_t>(channels * 2));
  put16(16);
  out.write("data", 4);
  put32(bytes);
  out.write(reinterpret_cast<const char*>(frames.data()), bytes);
}

// The highest normalised cross-correlation of `reference` against `recorded` over every lag.
double best_correlation(const std::vector<float>& reference, const std::vector<float>& recorded) {
  // A recording shorter than the reference has no lag at which the whole reference fits, so it
  // scores 0 and the unsigned indexes below stay in range.
  if (recorded.size() < reference.size() || reference.empty()) return 0.0;
  double reference_energy = 0.0;
  for (float x : reference) reference_energy += double{x} * x;
  double window_energy = 0.0;
  for (std::size_t i = 0; i < reference.size(); ++i) window_energy += double{recorded[i]} * recorded[i];
  double best = 0.0;
  for (std::size_t lag = 0; lag + reference.size() <= recorded.size(); ++lag) {
    if (lag > 0) {
      const double gone = recorded[lag - 1];
      const double added = recorded[lag + reference.size() - 1];
      // The window's energy is carried from lag to lag by adding the sample that enters and taking
      // off the one that leaves, instead of summing the window again at each lag.
      window_energy += added * added - gone * gone;
    }
    // A window of near silence would divide by almost zero, so it is passed over.
    if (window_energy <= 1e-9) continue;
    float dot = 0.0F;
    for (std::size_t i = 0; i < reference.size(); ++i) dot += reference[i] * recorded[lag + i];
    // Dividing by both energies makes the score independent of volume. Reference {1, 0} against
    // {0, 2, 0} gives 0 at lag 0, and at lag 1 a dot product of 2 over sqrt(1 * 4), which is 1.
    best = std::max(best, dot / std::sqrt(reference_energy * window_energy));
  }
  return best;
}

class Microphone : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    directory_ = fs::temp_directory_path() / ("qb-voice-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
    log_ = &testing_support::CapturedLog::install();
  }
  void TearDown() override {
    testing_support::CapturedLog::install();
    fs::remove_all(directory_);
  }

  // A running server, or the test is skipped where PulseAudio is not installed.
  std::unique_ptr<PrivateSoundServer> start_server(int channels = 1) {
    // The server works inside the test's folder. Tests hold it in a local variable, so it is
    // destroyed when the test body ends, before TearDown removes that folder.
    auto server = std::make_unique<PrivateSoundServer>(directory_ / "pulse", channels);
    return server;
  }

  fs::path directory_;
  testing_support::CapturedLog* log_ = nullptr;
};

// This has to be a macro: GTEST_SKIP and ASSERT_TRUE return from the function they stand in, and
// from a helper the test would simply carry on. A machine without PulseAudio skips, while an
// installed server that does not get ready fails the test.
#define REQUIRE_SERVER(server)                                        \
  if (!testing_support::run_command("command -v pulseaudio >/dev/null")) GTEST_SKIP() << "pulseaudio is not installed"; \
  ASSERT_TRUE((server)->ready())

TEST_F(Microphone, ListsInputsWithTheDefaultMarkedAndNoMonitors) {
  auto server = start_server();
  REQUIRE_SERVER(server);
  ASSERT_TRUE(server->add_microphone("qb_second", "SecondMicrophone"));
  VoiceAudioService service;
  auto devices = service.input_devices();
  ASSERT_TRUE(devices) << devices.error();
  // The exact count is what shows that no monitor source is listed beside the two microphones.
  ASSERT_EQ(devices->size(), 2U);
  EXPECT_EQ((*devices)[0].name, kMicrophoneName);
  EXPECT_TRUE((*devices)[0].is_default);
  EXPECT_EQ((*devices)[1].name, "SecondMicrophone");
  EXPECT_FALSE((*devices)[1].is_default);
  EXPECT_EQ(to_json(*devices).dump(),
            R"([{"name":"QuorbitalTestMicrophone","isDefault":true},{"name":"SecondMicrophone","isDefault":false}])");
}

TEST_F(Microphone, WithoutASoundServerNothingIsListedOrOpened) {
  const char* outer = std::getenv("PULSE_SERVER");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the same variable.
  const std::optional<std::string> previous = outer ? std::optional<std::string>(outer) : std::nullopt;
  setenv("PULSE_SERVER", ("unix:" + (directory_ / "nobody-listens").string()).c_str(), 1);
  VoiceAudioService service;
  auto devices = service.input_devices();
  ASSERT_FALSE(devices);
  EXPECT_TRUE(devices.error().starts_with("Unable to list microphone input devices: ")) << devices.error();
  EXPECT_GT(devices.error().size(), std::string("Unable to list microphone input devices: ").size());
  struct Case {
    std::optional<std::string> name;
    std::string error;
  };
  // No name and an empty name both ask for the default microphone and share one sentence. A named
  // microphone has to be looked up, so its error is the one from listing.
  const Case cases[] = {
      {std::nullopt, "No microphone is available. Connect or enable a microphone and try again."},
      {"", "No microphone is available. Connect or enable a microphone and try again."},
      {"Anything", devices.error()},
  };
  for (const auto& c : cases) {
    auto started = service.start_recording(c.name);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
  }
  // The environment belongs to the whole process, so a variable that was unset before is removed
  // again rather than left empty for later tests.
  if (previous) {
    setenv("PULSE_SERVER", previous->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

TEST_F(Microphone, AMissingNamedMicrophoneHasNoFallback) {
  auto server = start_server();
  REQUIRE_SERVER(server);
  VoiceAudioService service;
  // The names are an unknown one, the real one in lower case, and an identifier that differs from
  // the listed name. Matching is therefore exact and case-sensitive, on the name the listing
  // shows.
  for (const char* name : {"No Such Microphone", "quorbitaltestmicrophone", "qb_microphone"}) {
    auto started = service.start_recording(std::string(name));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), std::string("The selected microphone (") + name +
                                   ") is unavailable. Choose another input device in Audio settings.");
  }
  // A refused start must not occupy the recording slot, so stopping finds nothing to stop.
  auto stopped = service.stop_recording();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "There is no active voice recording to transcribe.");
}

TEST_F(Microphone, RecordsWhatTheSpeakersPlay) {
  if (!testing_support::run_command("command -v espeak-ng >/dev/null")) GTEST_SKIP() << "espeak-ng is not installed";
  auto server = start_server();
  REQUIRE_SERVER(server);
  const fs::path phrase = directory_ / "phrase.wav";
  ASSERT_TRUE(testing_support::run_command("espeak-ng -w '" + phrase.string() +
                                           "' 'Open the settings and read the latest notes'"));
  auto spoken = read_wav_file(phrase);
  ASSERT_TRUE(spoken) << spoken.error();
  ASSERT_EQ(spoken->channels, 1);
  std::vector<float> reference;
  for (auto sample : spoken->samples) reference.push_back(sample_from_i16(sample));
  // The comparison goes sample by sample, so the phrase must be at the sample rate in which the
  // service returns its recordings.
  reference = resample_mono(reference, spoken->sample_rate, kRecognitionSampleRate);
  // The sink may hand its very first fragment to the monitor before the recording hears it; the
  // phrase is found from 100 ms in.
  reference.erase(reference.begin(), reference.begin() + kRecognitionSampleRate / 10);

  VoiceAudioService service;
  ASSERT_TRUE(service.start_recording(std::string(kMicrophoneName)));
  // The refused second start must leave the first recording running, as the capture checked below
  // comes from it.
  auto second = service.start_recording(std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A voice recording is already in progress.");
  ASSERT_TRUE(server->play(phrase));
  // The sink's own latency: its last buffers reach the monitor a moment after playback ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto audio = service.stop_recording();
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_GE(audio->size(), reference.size());
  EXPECT_GE(best_correlation(reference, *audio), 0.8);

  // The slot is free again for the next recording.
  ASSERT_TRUE(service.start_recording(std::string()));
  // Stopped at once, this recording may have received silence or no buffer yet. The two give
  // different sentences, so only the failure is checked.
  auto quiet = service.stop_recording();
  ASSERT_FALSE(quiet);
}

TEST_F(Microphone, OppositeChannelsOrNothingPlayedAreSilence) {
  auto server = start_server(2);
  REQUIRE_SERVER(server);
  const fs::path opposite = directory_ / "opposite.wav";
  std::vector<std::int16_t> frames;
  // One second in which left and right cancel: 16,384 and -16,384 add up to 0 when mixed to mono.
  // The server runs with two channels so that both sides reach the recording.
  for (int i = 0; i < 48'000; ++i) {
    frames.push_back(16'384);
    frames.push_back(-16'384);
  }
  write_wav(opposite, 48'000, 2, frames);

  VoiceAudioService service;
  ASSERT_TRUE(service.start_recording(std::nullopt));
  ASSERT_TRUE(server->play(opposite));
  auto played = service.stop_recording();
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), kSilenceSentence);

  // A recording that ends before the first buffer arrives says it heard nothing at all; on a busy
  // machine that can take a while, so the quiet recording grows until buffers came in.
  const std::string nothing_heard =
      "The microphone did not capture any speech. Check microphone permission and try again.";
  std::string quiet_error;
  // The waits are 1, 2, 4, 8 and 16 seconds, and the loop ends at the first answer other than
  // "nothing heard", which must then be the silence sentence.
  for (int wait_ms = 1000; wait_ms <= 16'000; wait_ms *= 2) {
    ASSERT_TRUE(service.start_recording(std::nullopt));
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    auto nothing = service.stop_recording();
    ASSERT_FALSE(nothing);
    quiet_error = nothing.error();
    if (quiet_error != nothing_heard) break;
  }
  EXPECT_EQ(quiet_error, kSilenceSentence);
}

TEST_F(Microphone, AMicrophoneThatGoesAwayEndsWithTheServersText) {
  auto server = start_server();
  REQUIRE_SERVER(server);
  VoiceAudioService service;
  ASSERT_TRUE(service.start_recording(std::nullopt));
  ASSERT_TRUE(server->unplug_microphone());
  // The stream's end is reported while the recording is still open, so the test waits for the log
  // line before stopping. The same server text must then appear in the error from stopping.
  auto reported = log_->wait_for("WARN Microphone stream ended: ");
  ASSERT_TRUE(reported);
  const std::string text = reported->substr(std::string("WARN Microphone stream ended: ").size());
  EXPECT_FALSE(text.empty());
  auto stopped = service.stop_recording();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Microphone capture stopped unexpectedly: " + text);
}

TEST_F(Microphone, ARecordingDroppedWithItsServiceEndsItsCapture) {
  auto server = start_server();
  REQUIRE_SERVER(server);
  auto service = std::make_unique<VoiceAudioService>();
  ASSERT_TRUE(service->start_recording(std::nullopt));
  // The service is destroyed in mid-recording, without a stop.
  service.reset();

  // The microphone is free for the next service.
  VoiceAudioService next;
  const fs::path tone = directory_ / "tone.wav";
  std::vector<std::int16_t> samples;
  // A step of 0.0576 radians at 48,000 samples a second is a tone of about 440 Hz. The 24,000
  // samples last half a second and peak near a quarter of full scale.
  for (int i = 0; i < 24'000; ++i) samples.push_back(static_cast<std::int16_t>(8'000 * std::sin(i * 0.0576)));
  write_wav(tone, 48'000, 1, samples);
  ASSERT_TRUE(next.start_recording(std::string(kMicrophoneName)));
  ASSERT_TRUE(server->play(tone));
  auto audio = next.stop_recording();
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_FALSE(is_silent(*audio));
}

}  // namespace
}  // namespace qb
