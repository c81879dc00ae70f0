// Time from the stop of a push-to-talk recording to its text, against whisper-cli's wall time on
// the same model and utterance. The model is generated with the real "tiny" model's shapes (so
// the compute is tiny's; the weights are random), the utterance is espeak-ng's, captured through a
// private PulseAudio. Both sides load the model each time. Prints medians of the runs and
// `ratio=` (ours / whisper-cli); for information also whisper-cli with a shortened audio context.
//
//   voice_dictation_bench [--runs N]

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "generated_whisper_model.hpp"
#include "private_sound_server.hpp"
#include "speech_audio.hpp"
#include "voice_audio/recorded_audio.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/model_store.hpp"
#include "voice_recognition/recognition.hpp"

namespace fs = std::filesystem;
namespace vm = qb::voice_models;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUtterance =
    "Please open the project settings, check the failing tests and tell me what changed today.";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double whisper_cli_seconds(const fs::path& model, const fs::path& wav, const std::string& extra) {
  const std::string command =
      fmt::format("'{}' -m '{}' -f '{}' -l en -t {} -bs 1 -bo 1 -nth 0.6 -sns -nfa -ng -np {} >/dev/null 2>&1",
                  QB_WHISPER_CLI, model.string(), wav.string(), qb::voice_recognition::recognition_thread_count(), extra);
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "whisper-cli failed: %s\n", command.c_str());
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path folder = fs::temp_directory_path() / fmt::format("qb-dictation-bench-{}", getpid());
  fs::create_directories(folder);
  qb::testing_support::PrivateSoundServer server(folder / "pulse");
  if (!server.ready()) {
    std::fprintf(stderr, "the private PulseAudio did not start\n");
    return 1;
  }

  const fs::path root = folder / "voice-models";
  const fs::path model = root / "whisper-tiny-en" / "ggml-tiny.en.bin";
  fs::create_directories(model.parent_path());
  if (!qb::testing_support::write_whisper_model(model, qb::testing_support::tiny_whisper_shape())) return 1;
  auto digest = vm::sha256_file(model);
  if (!digest) return 1;
  std::array<vm::WhisperModelDefinition, 1> whisper{*vm::builtin_voice_models().whisper_definition("whisper-tiny-en")};
  whisper[0].size = fs::file_size(model);
  whisper[0].sha256 = *digest;
  vm::VoiceModelTable table = vm::builtin_voice_models();
  table.whisper = whisper;
  // Selecting hashes the file once and leaves the marker, so every stop takes the fast path.
  if (auto selected = vm::select_model(table, root, "whisper-tiny-en"); !selected) {
    std::fprintf(stderr, "%s\n", selected.error().c_str());
    return 1;
  }

  const fs::path spoken = folder / "utterance.wav";
  if (!qb::testing_support::speak_to_wav(spoken, kUtterance)) return 1;
  auto audio = qb::testing_support::read_pcm16_wav(spoken);
  if (!audio) return 1;
  const auto at_16k = qb::resample_mono(audio->samples, audio->sample_rate, qb::kRecognitionSampleRate);
  const fs::path wav_16k = folder / "utterance-16k.wav";
  qb::testing_support::write_float_wav(wav_16k, at_16k, qb::kRecognitionSampleRate);
  const double utterance_seconds = static_cast<double>(at_16k.size()) / qb::kRecognitionSampleRate;

  qb::VoiceAudioService service;
  std::vector<double> ours;
  std::vector<double> cli;
  std::vector<double> cli_short;
  std::vector<double> same_audio;
  const int short_context = static_cast<int>((std::ceil(utterance_seconds * 50.0) + 63) / 64) * 64;
  for (int run = 0; run < runs; ++run) {
    if (auto started = service.start_recording(std::nullopt); !started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
      return 1;
    }
    server.play(spoken);
    const auto start = Clock::now();
    auto text = service.stop_recording_and_transcribe(table, root, {"en"}, std::nullopt, std::nullopt);
    ours.push_back(seconds_since(start));
    if (!text && text.error() != "No speech was recognized. Try speaking closer to the microphone.") {
      std::fprintf(stderr, "%s\n", text.error().c_str());
      return 1;
    }
    cli.push_back(whisper_cli_seconds(model, wav_16k, ""));
    // The recognition alone on whisper-cli's exact audio: what capture adds or changes is not in it.
    qb::voice_language::SessionLanguage session("en");
    const auto library_start = Clock::now();
    (void)qb::voice_recognition::transcribe_audio(model, at_16k, {{"en"}, std::string("en"), 0, std::nullopt}, session,
                                                  std::make_shared<std::atomic<bool>>(false));
    same_audio.push_back(seconds_since(library_start));
    cli_short.push_back(whisper_cli_seconds(model, wav_16k, fmt::format("-ac {}", short_context)));
  }
  fs::remove_all(folder);

  const double ours_median = median(ours);
  const double cli_median = median(cli);
  std::printf("voice_dictation utterance_s=%.2f runs=%d\n", utterance_seconds, runs);
  std::printf("stop_to_text_ms median=%.1f whisper_cli_ms median=%.1f ratio=%.3f\n", ours_median * 1000,
              cli_median * 1000, ours_median / cli_median);
  std::printf("recognition_on_the_same_audio_ms median=%.1f ratio=%.3f\n", median(same_audio) * 1000,
              median(same_audio) / cli_median);
  std::printf("whisper_cli_short_context_ms median=%.1f audio_ctx=%d (for information)\n", median(cli_short) * 1000,
              short_context);
  return 0;
}
