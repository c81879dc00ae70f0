// The push-to-talk commands end to end: a recorded phrase without the selected model, a full
// dictation with a generated model, the device report, and the model store that cannot be located.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "commands/voice.hpp"
#include "generated_whisper_model.hpp"
#include "private_sound_server.hpp"
#include "speech_audio.hpp"
#include "voice_models/model_store.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

// An application whose data directory is a given folder, or that has none.
class FolderApp final : public AppHandle {
 public:
  // Passing nullopt makes app_data_dir fail, which is how the tests reach the error for storage
  // that cannot be located.
  explicit FolderApp(std::optional<fs::path> data_dir) : data_dir_(std::move(data_dir)) {}
  // Events are dropped, as the tests look only at what the commands return.
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  Result<fs::path> app_data_dir() const override {
    if (!data_dir_) return fail("No data directory.");
    return *data_dir_;
  }
  void exit(int) override {}

 private:
  std::optional<fs::path> data_dir_;
};

// Half a second of a 440 Hz tone at half scale, 16-bit mono at 48 kHz.
void write_tone(const fs::path& path) {
  constexpr std::uint32_t rate = 48'000;
  std::vector<std::int16_t> samples;
  // Half of 48,000 gives 24,000 samples, or 48,000 bytes of audio data. The peak of 16,000 stays
  // well inside the 16-bit range.
  for (std::uint32_t i = 0; i < rate / 2; ++i) {
    samples.push_back(static_cast<std::int16_t>(16'000 * std::sin(2 * M_PI * 440 * i / rate)));
  }
  std::ofstream out(path, std::ios::binary);
  // Copies the value in the host's byte order, which has to be little-endian because WAV fields
  // are.
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8
  // for the data chunk's header and then the samples, here 48,036.
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  // The format chunk has 16 bytes: PCM, one channel, the sample rate, 96,000 bytes per second, 2
  // bytes per frame and 16 bits per sample. The byte rate and frame size must change together with
  // the channel count or sample width.
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

class DictationCommands : public testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::run_command("command -v pulseaudio >/dev/null")) GTEST_SKIP() << "pulseaudio is not installed";
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the name, so TearDown has to remove the folder.
    directory_ = fs::temp_directory_path() / ("qb-dictation-" + std::to_string(getpid()));
    fs::create_directories(directory_);
    server_ = std::make_unique<testing_support::PrivateSoundServer>(directory_ / "pulse");
    // Stops the setup if the server is not ready, as the tests would otherwise fail later with
    // misleading errors.
    ASSERT_TRUE(server_->ready());
    tone_ = directory_ / "tone.wav";
    write_tone(tone_);
  }
  void TearDown() override {
    // The server was given a folder inside directory_, so it is released before that folder is
    // deleted.
    server_.reset();
    fs::remove_all(directory_);
  }

  fs::path directory_;
  fs::path tone_;
  std::unique_ptr<testing_support::PrivateSoundServer> server_;
  // Start and stop are separate commands that share the recording through this service, so a test
  // must pass the same one to both.
  commands::VoiceServiceRef service_ = std::make_shared<VoiceAudioService>();
  // Spells out the path again because members are initialized before SetUp assigns directory_. It
  // is the same folder as directory_ / "data".
  FolderApp app_{fs::path(fs::temp_directory_path() / ("qb-dictation-" + std::to_string(getpid())) / "data")};
};

TEST_F(DictationCommands, ListsTheTestMicrophoneAsDefault) {
  auto devices = commands::voice_input_devices(service_);
  ASSERT_TRUE(devices) << devices.error();
  // The exact text also proves that no other device is listed, so the machine's real microphones
  // stay out of the tests.
  EXPECT_EQ(devices->dump(), R"([{"name":"QuorbitalTestMicrophone","isDefault":true}])");
}

TEST_F(DictationCommands, ARecordedPhraseNamesTheMissingRecognitionModel) {
  FolderApp app(directory_ / "data");
  ASSERT_TRUE(commands::voice_start_recording(service_, std::string()));
  ASSERT_TRUE(server_->play(tone_));
  auto text = commands::voice_stop_recording_and_transcribe(app, service_, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(text);
  // Nothing has written a selection or a model to the data folder, so the error names the default
  // model and the full path where it was expected.
  const fs::path model = directory_ / "data" / "voice-models" / "whisper-small-multilingual" / "ggml-small.bin";
  EXPECT_EQ(text.error(), "The selected local speech recognition model is unavailable at " + model.string() +
                              ". Open Audio settings and download the selected model.");
}

TEST_F(DictationCommands, UnlocatableModelStorageLeavesTheRecordingRunning) {
  FolderApp without_data_dir(std::nullopt);
  ASSERT_TRUE(commands::voice_start_recording(service_, std::nullopt));
  // Locating the storage has to fail before the recording is ended, so that the user's phrase is
  // not lost.
  auto text = commands::voice_stop_recording_and_transcribe(without_data_dir, service_, std::nullopt, std::nullopt,
                                                            std::nullopt);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Unable to locate local voice model storage.");

  // A refused second start is the visible proof that the first recording is still running.
  auto again = commands::voice_start_recording(service_, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A voice recording is already in progress.");
  ASSERT_TRUE(server_->play(tone_));
  FolderApp app(directory_ / "data");
  // With a data folder the same recording can be stopped. The error now concerns the missing
  // model, which shows that the call got past the storage check.
  auto stopped = commands::voice_stop_recording_and_transcribe(app, service_, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().starts_with("The selected local speech recognition model is unavailable at "))
      << stopped.error();
}

TEST_F(DictationCommands, ADictationWithTheSelectedModelAnswersItsText) {
  namespace vm = voice_models;
  const fs::path root = directory_ / "data" / "voice-models";
  // The folder name has to equal the model id written to the selection below.
  const fs::path model = root / "whisper-tiny-multilingual" / "model.bin";
  fs::create_directories(model.parent_path());
  ASSERT_TRUE(testing_support::write_whisper_model(model));
  auto digest = vm::sha256_file(model);
  ASSERT_TRUE(digest);
  // The built-in table, its first Whisper row naming the generated file with its true size and digest.
  std::array<vm::WhisperModelDefinition, 1> whisper{vm::builtin_voice_models().whisper[0]};
  // The file name, size and digest must describe the generated file, because the built-in row
  // describes a different one and would not match it.
  whisper[0].file_name = "model.bin";
  whisper[0].size = fs::file_size(model);
  whisper[0].sha256 = *digest;
  vm::VoiceModelTable table = vm::builtin_voice_models();
  table.whisper = whisper;
  // Without this the default selection would apply, which is another Whisper model than the
  // generated one.
  ASSERT_TRUE(vm::write_selection(table, root, {"whisper-tiny-multilingual", "sherpa-piper-ryan-us-medium-int8"}));

  const fs::path phrase = directory_ / "phrase.wav";
  ASSERT_TRUE(testing_support::speak_to_wav(phrase, "Open the project settings and run the tests"));
  ASSERT_TRUE(commands::voice_start_recording(service_, std::nullopt));
  ASSERT_TRUE(server_->play(phrase));
  // Calls the service directly because the altered table has to be passed in; the command takes
  // only the application and has no parameter for a table.
  auto text = service_->stop_recording_and_transcribe(table, root, {"en-US", "de"}, std::string("en"),
                                                      std::string("Quorbital"));
  // The generated weights decode words without meaning; the answer is text or the no-speech sentence.
  if (!text) {
    EXPECT_EQ(text.error(), "No speech was recognized. Try speaking closer to the microphone.");
  }
  // The marker beside the model shows that the dictation got as far as accepting the file.
  EXPECT_TRUE(fs::exists(root / "whisper-tiny-multilingual" / ".verified"));

  auto device = commands::voice_recognition_device();
  ASSERT_TRUE(device);
  // Asked after the dictation, so the answer describes the model that was just used, here on the
  // CPU.
  EXPECT_EQ(device->dump(), R"({"backend":"CPU","graphicsProcessor":null,"loadedOn":"cpu","gpuFailed":false})");

  // Unlike the storage failure above, the dictation used up the recording, whether or not it
  // produced text, so a second stop finds nothing to transcribe.
  auto again = commands::voice_stop_recording_and_transcribe(app_, service_, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "There is no active voice recording to transcribe.");
}

TEST_F(DictationCommands, TheCatalogAndSelectCommandsAnswerJson) {
  auto rows = commands::voice_model_catalog(app_, service_);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_TRUE(rows->is_array());
  // The number of rows in the built-in catalog; adding or removing a model there means changing it
  // here.
  EXPECT_EQ(rows->size(), 38U);
  // An id that cannot be selected must be refused with an error, not stored as the selection.
  auto selected = commands::voice_model_select(app_, service_, "speech-detector");
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error(), "Choose a model from the supported local voice catalog.");
}

}  // namespace
}  // namespace qb
