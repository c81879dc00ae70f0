// Speech synthesis and playback: our worker (text to samples, phonemizer included) against raw
// SherpaOnnxOfflineTtsGenerateWithConfig on the same text's code points, model and threads, per
// engine; the time from queueing three sentences to the first rendered sound, less the same
// run's raw synthesis of the first sentence; and the time from a stop to silence. Playback goes
// through a private PulseAudio. Prints medians of the runs, `ratio=` (ours / raw).
//
//   speech_output_bench [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "file_test_support.hpp"
#include "piper_phonemize/piper_phonemize.hpp"
#include "platform/audio/libsherpa_onnx.hpp"
#include "private_sound_server.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_kokoro/kokoro_phonemizer.hpp"
#include "voice_output/tts_worker.hpp"

namespace fs = std::filesystem;
namespace vm = qb::voice_models;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Compile-time folder that must hold `piper/` and `kokoro/`, each with its own `model.onnx` and
// `tokens.txt`.
const fs::path kModels = QB_SPEECH_MODELS;
constexpr const char* kSentence = "The build finished and every test passed, so the change is ready for review.";
// The first sentence has to stay the same as the text given to `piper_code_points` in `playback`,
// whose raw synthesis time is subtracted from the first-audio time.
constexpr const char* kThreeSentences =
    "The build finished. Every test passed on the first try. The change is ready for review now.";

// Sorts its own copy, so the caller's order survives. With an even count it takes the upper of the
// two middle values: 10 runs give index 5, the sixth smallest. The list must not be empty, which
// `main` ensures by raising the run count to at least 1.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

vm::VoiceModelPaths piper_paths() {
  vm::VoiceModelPaths paths;
  paths.tts_model = kModels / "piper" / "model.onnx";
  // For Piper this is the model's JSON file; for Kokoro the same field is a folder.
  paths.tts_data = kModels / "piper" / "model.onnx.json";
  paths.tokens = kModels / "piper" / "tokens.txt";
  paths.tts_language = "en";
  paths.engine = vm::PiperEngine{};
  return paths;
}

vm::VoiceModelPaths kokoro_paths() {
  vm::VoiceModelPaths paths;
  paths.tts_model = kModels / "kokoro" / "model.onnx";
  paths.tts_data = kModels / "kokoro";
  paths.tokens = kModels / "kokoro" / "tokens.txt";
  paths.tts_language = "en";
  // The 3 is also what `RawEngine` sends as `sid` for Kokoro; change both together, or the two
  // sides no longer do the same work.
  paths.engine = vm::KokoroEngine{"kokoro-heart-us", kModels / "kokoro" / "voices.bin", 3};
  return paths;
}

std::int32_t thread_count() {
  const unsigned processors = std::thread::hardware_concurrency();
  // The zero check comes first because `processors - 1` is unsigned and would wrap. One processor
  // gives 2 threads, 6 give 5, and 16 are capped at 8.
  return processors == 0 ? 2 : static_cast<std::int32_t>(std::clamp(processors - 1, 2U, 8U));
}

// Raw sherpa-onnx: the engine loaded once, then one timed generation of the given code points.
class RawEngine {
 public:
  RawEngine(const vm::VoiceModelPaths& paths, bool kokoro) : sherpa_(*qb::load_libsherpa_onnx().value()) {
    // The config takes bare `c_str()` pointers, so the strings are kept as members rather than
    // temporaries that would be gone before the engine is created.
    model_ = paths.tts_model.string();
    tokens_ = paths.tokens.string();
    SherpaOnnxOfflineTtsConfig config;
    config.model.num_threads = thread_count();
    // Only one engine's block is filled in, and that is what selects the model type.
    if (kokoro) {
      voices_ = std::get<vm::KokoroEngine>(paths.engine).voices.string();
      config.model.kokoro.model = model_.c_str();
      config.model.kokoro.voices = voices_.c_str();
      config.model.kokoro.tokens = tokens_.c_str();
      config.model.kokoro.length_scale = 1.0F;
    } else {
      config.model.vits.model = model_.c_str();
      config.model.vits.tokens = tokens_.c_str();
      config.model.vits.noise_scale = 0.667F;
      config.model.vits.noise_scale_w = 0.8F;
      config.model.vits.length_scale = 1.0F;
    }
    tts_ = sherpa_.create_offline_tts(&config);
    sid_ = kokoro ? 3 : 0;
  }
  ~RawEngine() { sherpa_.destroy_offline_tts(tts_); }

  // Joins the sentences into one flat array plus a list of lengths: sentences of 12 and 9 code
  // points become 21 points and lengths {12, 9}. The request only points into these two vectors,
  // so they must stay alive and unchanged until the call returns.
  double generate_ms(const std::vector<std::vector<std::int32_t>>& sentences) const {
    std::vector<std::int32_t> points;
    std::vector<std::int32_t> lengths;
    for (const auto& sentence : sentences) {
      points.insert(points.end(), sentence.begin(), sentence.end());
      lengths.push_back(static_cast<std::int32_t>(sentence.size()));
    }
    SherpaOnnxGenerationConfig request;
    request.silence_scale = 0.2F;
    request.speed = 1.0F;
    request.sid = sid_;
    request.num_steps = 5;
    request.extra = "{}";
    request.phoneme_codepoints = points.data();
    request.phoneme_codepoints_lens = lengths.data();
    request.phoneme_codepoints_num_sentences = static_cast<std::int32_t>(lengths.size());
    // The clock covers the native call alone; flattening the input and freeing the audio stay
    // outside it.
    const auto start = Clock::now();
    const auto* audio = sherpa_.offline_tts_generate_with_config(tts_, "", &request, nullptr, nullptr);
    const double elapsed = ms_since(start);
    if (audio != nullptr) sherpa_.destroy_offline_tts_generated_audio(audio);
    return elapsed;
  }

 private:
  const qb::LibsherpaOnnx& sherpa_;
  std::string model_, tokens_, voices_;
  const SherpaOnnxOfflineTts* tts_ = nullptr;
  std::int32_t sid_ = 0;
};

std::vector<std::vector<std::int32_t>> piper_code_points(const std::string& text) {
  std::vector<std::vector<std::int32_t>> sentences;
  const auto result = qb::piper_phonemize::phonemize(text, "en-us");
  // A failed phonemization skips the loop and yields an empty list. Sentences without phonemes are
  // dropped, so no zero length reaches the raw engine.
  for (std::int32_t i = 0; result && i < result->num_sentences(); ++i) {
    const auto phonemes = result->get_phonemes(i);
    if (phonemes && !phonemes->empty()) sentences.emplace_back(phonemes->begin(), phonemes->end());
  }
  return sentences;
}

std::vector<std::vector<std::int32_t>> kokoro_code_points(const std::string& text) {
  const auto* voice = vm::builtin_voice_models().voice_by_id("kokoro-heart-us");
  auto phonemizer = qb::voice_kokoro::KokoroPhonemizer::create(*voice, kModels / "kokoro");
  return phonemizer->phonemize(text).value();
}

// Our side phonemizes the text again in every run, while the raw side gets code points worked out
// once beforehand, so the ratio includes the phonemizer's cost. The two alternate within each run,
// so a change in machine load touches both.
void compare_engine(const char* name, const vm::VoiceModelPaths& paths, bool kokoro, int runs) {
  auto worker = qb::voice_output::TtsWorker::start(paths);
  if (!worker) {
    std::fprintf(stderr, "%s: %s\n", name, worker.error().c_str());
    return;
  }
  const RawEngine raw(paths, kokoro);
  const auto points = kokoro ? kokoro_code_points(kSentence) : piper_code_points(kSentence);
  // One untimed synthesis on each side keeps first-call costs out of the medians.
  static_cast<void>(worker->synthesize(kSentence, 1.0F));
  raw.generate_ms(points);
  std::vector<double> ours, theirs;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    static_cast<void>(worker->synthesize(kSentence, 1.0F));
    ours.push_back(ms_since(start));
    theirs.push_back(raw.generate_ms(points));
  }
  static_cast<void>(qb::voice_output::TtsWorker::shutdown(std::move(worker).value()));
  std::printf("%s_synthesis_ms ours=%.1f raw=%.1f ratio=%.3f\n", name, median(ours), median(theirs),
              median(ours) / median(theirs));
}

bool has_sound(const std::vector<float>& samples) {
  // Compares with exact zero, so even the faintest sample counts as sound.
  return std::any_of(samples.begin(), samples.end(), [](float v) { return v != 0.0F; });
}

// Waits until the speakers render something; the milliseconds since `start`.
double wait_for_sound(qb::EchoReference& echo, Clock::time_point start) {
  // Anything already held in the reference counts as sound, so a caller reusing it has to clear it
  // first. Polling adds roughly 0.2 ms at most per step, and -1 means nothing came within 30 s.
  while (!has_sound(echo.contents().samples)) {
    if (ms_since(start) > 30'000) return -1;
    std::this_thread::sleep_for(200us);
  }
  return ms_since(start);
}

// Waits until the newest 10 ms the speakers rendered after `stopped` are silent.
double wait_for_silence(qb::EchoReference& echo, Clock::time_point stopped) {
  for (;;) {
    // One snapshot serves the whole check, so rate, write time and samples belong together.
    const auto contents = echo.contents();
    const std::size_t window = contents.sample_rate / 100;
    // Requiring a write later than `stopped` keeps a quiet passage from before the stop from
    // passing as the result. At 48 kHz the window is 480 samples, and the size check keeps the
    // iterator from going before the beginning.
    if (contents.last_write && *contents.last_write > stopped && contents.samples.size() >= window &&
        !has_sound({contents.samples.end() - static_cast<std::ptrdiff_t>(window), contents.samples.end()})) {
      return ms_since(stopped);
    }
    if (ms_since(stopped) > 5'000) return -1;
    std::this_thread::sleep_for(200us);
  }
}

void playback(int runs) {
  // Declared before the server so that it is destroyed after it; the server's folder outlives the
  // server.
  qb::testing_files::TemporaryDirectory sound_dir;
  qb::testing_support::PrivateSoundServer server(sound_dir.path(), 2);
  if (!server.ready()) {
    std::fprintf(stderr, "the private sound server did not start\n");
    return;
  }
  qb::testing_files::TemporaryDirectory root;
  // `enqueue_speech` is handed only the root, with no voice or file path, so the folder and file
  // names here have to be the ones the service looks up.
  const fs::path voice = root.path() / "sherpa-piper-ryan-us-medium-int8";
  fs::create_directories(voice);
  fs::copy_file(kModels / "piper" / "model.onnx", voice / "en_US-ryan-medium.onnx");
  fs::copy_file(kModels / "piper" / "model.onnx.json", voice / "en_US-ryan-medium.onnx.json");
  fs::copy_file(kModels / "piper" / "tokens.txt", voice / "tokens.txt");
  const RawEngine raw(piper_paths(), false);
  const auto first_sentence = piper_code_points("The build finished.");

  std::vector<double> warm, stops;
  double cold = 0;
  // Runs once more than `runs`: run 0 gives the cold figure and the rest the warm ones. Cold means
  // a service that has not spoken yet; the process has by then already loaded sherpa-onnx and
  // initialized the phonemizer.
  for (int run = 0; run <= runs; ++run) {
    qb::VoiceAudioService service;
    auto echo = service.echo_reference();
    if (run > 0) {
      // Warm: the queue thread and its worker are up, the stream idle-closed or open.
      static_cast<void>(service.enqueue_speech([](const auto&) {}, root.path(), "Warm up.", "warm", 1.0F));
      wait_for_sound(*echo, Clock::now());
      static_cast<void>(service.stop_speech());
      // Gives blocks still on their way time to arrive before the reset; a late one would be taken
      // for the first sound of the timed run.
      std::this_thread::sleep_for(100ms);
      echo->played(std::vector<float>(1, 0.0F), 1);  // forget what the warm-up played
    }
    const auto start = Clock::now();
    static_cast<void>(service.enqueue_speech([](const auto&) {}, root.path(), kThreeSentences, "m", 1.0F));
    // Leaves what the service adds to bare synthesis: sound after 180 ms with 120 ms of raw
    // generation counts as 60 ms.
    const double first_audio = wait_for_sound(*echo, start) - raw.generate_ms(first_sentence);
    if (run == 0) {
      cold = first_audio;
    } else {
      warm.push_back(first_audio);
    }
    // Lets speech get under way, so the stop interrupts running playback rather than its very
    // first block.
    std::this_thread::sleep_for(300ms);
    // Taken before `stop_speech`, so the time spent in that call counts too.
    const auto stopped = Clock::now();
    static_cast<void>(service.stop_speech());
    if (run > 0) stops.push_back(wait_for_silence(*echo, stopped));
    static_cast<void>(service.shutdown());
  }
  std::printf("first_audio_ms warm=%.1f cold=%.1f\n", median(warm), cold);
  std::printf("stop_to_silence_ms median=%.1f max=%.1f\n", median(stops), *std::max_element(stops.begin(), stops.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  // Stops one short of the end, so a trailing `--runs` without a value is ignored. Text that is
  // not a number becomes 0 in `atoi` and is raised to 1.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  // Done up front so that no timed run pays for the phonemizer's setup.
  qb::piper_phonemize::ensure_initialized();
  compare_engine("piper", piper_paths(), false, runs);
  compare_engine("kokoro", kokoro_paths(), true, runs);
  playback(runs);
  // An engine or sound server that fails to start is reported on stderr only; the exit status is
  // still 0.
  return 0;
}
