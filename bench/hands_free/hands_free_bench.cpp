// Hands-free listening, each figure beside a baseline run in the same process:
//
// - echo: a fixed mix (10 s of espeak-ng speech played, its echo 40 ms later at -6 dB and
//   low-passed, then 5 s of the user talking over it) through `AutoEcho::clean` in the blocks the
//   playback and the microphone deliver at 48 kHz, against the raw processor fed aligned 16 kHz
//   frames. Prints the echo attenuation after the first 2 s (`erle_db`, `raw_erle_db`, their
//   difference) and how much of the user's voice the stage loses while both talk (`near_loss_db`).
// - end-of-turn: spoken turns through a private PulseAudio into the real monitor; per turn the time
//   from the last played block above the silence level being heard to "transcribing", minus the
//   pause and minus where the capture buffer alone ends the same audio offline. Median and p95 for
//   pauses of 1,000 and 3,000 ms; beside them the sound server's own path from a played burst to
//   the microphone's callback (`sound_server_path_ms`), which the private server's null sink makes
//   long.
// - download: a 200 MB model from a loopback HTTPS server through the download command, against
//   `curl` writing the same file plus `sha256sum` of it; and how much the process's peak memory
//   grows meanwhile.
//
//   hands_free_bench [--case echo|end-of-turn|download|all] [--turns N]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "generated_whisper_model.hpp"
#include "platform/audio/audio_output.hpp"
#include "platform/audio/linear_resampler.hpp"
#include "private_sound_server.hpp"
#include "runtime_feed_support.hpp"
#include "speech_audio.hpp"
#include "voice_audio/auto_capture_buffer.hpp"
#include "voice_audio/auto_echo.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_echo/echo_canceller.hpp"
#include "voice_models/model_store.hpp"
#include "voice_models/test_catalog.hpp"

namespace fs = std::filesystem;
namespace vm = qb::voice_models;
using Clock = std::chrono::steady_clock;
using qb::voice_echo::EchoFrame;
using qb::voice_echo::kEchoFrame;

namespace {

constexpr std::uint32_t kDeviceRate = 48'000;
constexpr std::uint32_t kEchoRate = 16'000;
constexpr const char* kAnswer =
    "Here is what I found. The build finished on the main branch, two tests failed in the settings page, and the "
    "release notes still need a line about the new voice options for the whole team.";
constexpr const char* kInterruption = "Wait, stop there. I have a question about the release notes.";
constexpr const char* kTurn = "Please open the project settings and run all the tests";

struct BenchFolder {
  explicit BenchFolder(const std::string& name) : path(fs::temp_directory_path() / fmt::format("qb-{}-{}", name, ::getpid())) {
    fs::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

std::vector<float> spoken(const fs::path& folder, const std::string& name, const std::string& text,
                          const std::string& voice, std::uint32_t rate) {
  const fs::path wav = folder / (name + ".wav");
  const std::string command = fmt::format("espeak-ng -v {} -w '{}' '{}' >/dev/null 2>&1", voice, wav.string(), text);
  if (std::system(command.c_str()) != 0) return {};
  auto audio = qb::testing_support::read_pcm16_wav(wav);
  if (!audio) return {};
  auto resampled = qb::LinearResampler::resample_all(audio->samples, audio->sample_rate, rate);
  return resampled ? std::move(resampled).value() : std::vector<float>{};
}

double energy(std::span<const float> samples) {
  double sum = 0.0;
  for (float x : samples) sum += double(x) * x;
  return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

double db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-12)); }

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// The echo the microphone hears of `played` (both at `rate`): 40 ms later, half the amplitude,
// through a one-pole low-pass at 3.4 kHz.
std::vector<float> echo_of(const std::vector<float>& played, std::uint32_t rate) {
  const std::size_t delay = rate * 40 / 1000;
  const float a = 1.0F - static_cast<float>(std::exp(-2.0 * std::numbers::pi * 3400.0 / rate));
  std::vector<float> echo(played.size(), 0.0F);
  float state = 0.0F;
  for (std::size_t i = delay; i < played.size(); ++i) {
    state += a * (0.5F * played[i - delay] - state);
    echo[i] = state;
  }
  return echo;
}

struct Mix {
  std::vector<float> played;  // what the speakers play
  std::vector<float> near;    // the user alone
  std::vector<float> microphone;
};

// 10 s of the answer alone, then 5 s with the answer going on and the user talking over it.
Mix fixed_mix(const fs::path& folder, std::uint32_t rate) {
  auto answer = spoken(folder, "answer", kAnswer, "en-us", rate);
  auto interruption = spoken(folder, "interruption", kInterruption, "en-us+f3", rate);
  Mix mix;
  const std::size_t alone = 10 * rate;
  const std::size_t total = 15 * rate;
  mix.played.resize(total);
  for (std::size_t i = 0; i < total && !answer.empty(); ++i) mix.played[i] = answer[i % answer.size()];
  mix.near.assign(total, 0.0F);
  for (std::size_t i = 0; i < interruption.size() && alone + i < total; ++i) mix.near[alone + i] = interruption[i];
  const auto echo = echo_of(mix.played, rate);
  mix.microphone.resize(total);
  for (std::size_t i = 0; i < total; ++i) mix.microphone[i] = std::clamp(echo[i] + mix.near[i], -1.0F, 1.0F);
  return mix;
}

struct EchoFigures {
  double erle_db;
  double near_loss_db;
};

// Attenuation over the answer alone after the first 2 s; loss of the user's voice while both talk.
EchoFigures figures(const Mix& mix16, const std::vector<float>& cleaned) {
  const std::size_t from = 2 * kEchoRate;
  const std::size_t alone = 10 * kEchoRate;
  const std::size_t total = std::min(cleaned.size(), mix16.microphone.size());
  const std::span<const float> mic(mix16.microphone);
  const std::span<const float> out(cleaned);
  const double erle = db(energy(mic.subspan(from, alone - from)) / energy(out.subspan(from, alone - from)));
  const double loss = db(energy(std::span<const float>(mix16.near).subspan(alone, total - alone)) /
                         energy(out.subspan(alone, total - alone)));
  return {erle, loss};
}

int run_echo(const fs::path& folder) {
  const Mix mix48 = fixed_mix(folder, kDeviceRate);
  const Mix mix16 = fixed_mix(folder, kEchoRate);
  if (mix48.played.empty() || mix16.played.empty()) {
    std::fprintf(stderr, "espeak-ng is needed for the echo figures\n");
    return 1;
  }

  // The stage as the monitor runs it: the playback hands over 10 ms blocks, the microphone 20 ms.
  auto processor = qb::voice_echo::create_webrtc_echo_processor();
  auto canceller = processor ? qb::voice_echo::create_echo_canceller(kDeviceRate, std::move(processor).value())
                             : qb::Result<qb::voice_echo::EchoCanceller>(qb::fail(processor.error()));
  if (!canceller) {
    std::fprintf(stderr, "%s\n", canceller.error().c_str());
    return 1;
  }
  auto reference = std::make_shared<qb::EchoReference>();
  qb::AutoEcho echo(std::move(canceller).value(), reference, 1);
  const std::size_t render_block = kDeviceRate / 100;
  const std::size_t capture_block = kDeviceRate / 50;
  std::vector<float> cleaned;
  const std::span<const float> played(mix48.played);
  const std::span<const float> heard(mix48.microphone);
  for (std::size_t at = 0; at + capture_block <= heard.size(); at += capture_block) {
    for (std::size_t part = at; part < at + capture_block; part += render_block) {
      reference->played(played.subspan(part, render_block), kDeviceRate);
    }
    const auto block = echo.clean(heard.subspan(at, capture_block));
    cleaned.insert(cleaned.end(), block.begin(), block.end());
  }
  const EchoFigures stage = figures(mix16, cleaned);

  // The raw processor on aligned 16 kHz frames.
  auto raw = qb::voice_echo::create_webrtc_echo_processor();
  if (!raw) return 1;
  std::vector<float> raw_out;
  for (std::size_t at = 0; at + kEchoFrame <= mix16.microphone.size(); at += kEchoFrame) {
    EchoFrame render;
    EchoFrame capture;
    std::copy_n(mix16.played.begin() + static_cast<std::ptrdiff_t>(at), kEchoFrame, render.begin());
    std::copy_n(mix16.microphone.begin() + static_cast<std::ptrdiff_t>(at), kEchoFrame, capture.begin());
    (void)(*raw)->analyze_render(render);
    const auto processed = (*raw)->process_capture(capture, 40);
    const EchoFrame& kept = processed ? *processed : capture;
    raw_out.insert(raw_out.end(), kept.begin(), kept.end());
  }
  const EchoFigures baseline = figures(mix16, raw_out);

  std::printf("erle_db=%.1f\n", stage.erle_db);
  std::printf("raw_erle_db=%.1f\n", baseline.erle_db);
  std::printf("erle_below_raw_db=%.1f\n", baseline.erle_db - stage.erle_db);
  std::printf("near_loss_db=%.1f\n", stage.near_loss_db);
  std::printf("raw_near_loss_db=%.1f\n", baseline.near_loss_db);
  return 0;
}

// Every event of the monitor, with the time it came.
class TimedEvents final : public qb::AppHandle {
 public:
  explicit TimedEvents(fs::path data) : data_(std::move(data)) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == qb::kAutoSpeechStateEvent) {
      const std::string state = payload["state"].get<std::string>();
      states_.emplace_back(state, Clock::now());
      if (state == "transcribing") last_partials_.push_back(partial_);
      if (state == "speech") partial_.reset();
    } else if (!payload["isFinal"].get<bool>()) {
      partial_ = payload["text"].get<std::string>();
    }
    changed_.notify_all();
  }
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  qb::Result<fs::path> app_data_dir() const override { return data_; }
  void exit(int) override {}

  // The last partial text before the `count`-th "transcribing": it set the pause that ended the turn.
  std::optional<std::string> partial_before_transcribing(std::size_t count) {
    std::lock_guard lock(mutex_);
    return count <= last_partials_.size() ? last_partials_[count - 1] : std::nullopt;
  }

  // The time of the `count`-th state `state`, waiting up to `limit` for it.
  std::optional<Clock::time_point> wait_for(const std::string& state, std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> found;
    changed_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& [name, at] : states_) {
        if (name == state && ++seen == count) found = at;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  fs::path data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Clock::time_point>> states_;
  std::optional<std::string> partial_;
  std::vector<std::optional<std::string>> last_partials_;
};

// Index of the end of the last 20 ms block at or above the silence level.
std::size_t last_loud_end(const std::vector<float>& samples, std::uint32_t rate) {
  const std::size_t block = rate / 50;
  std::size_t end = 0;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    if (std::sqrt(energy(std::span<const float>(samples).subspan(at, block))) >= 0.008) end = at + block;
  }
  return end;
}

// Where the capture buffer alone ends `audio` (16 kHz, fed in 20 ms blocks, then silence), in
// samples after the last loud block's end.
std::optional<double> offline_overhang_ms(const std::vector<float>& audio, std::uint64_t pause_ms) {
  qb::AutoCaptureBuffer buffer(kEchoRate, pause_ms, nullptr);
  std::vector<float> padded = audio;
  padded.resize(audio.size() + (pause_ms / 1000 + 2) * kEchoRate, 0.0F);
  const std::size_t block = kEchoRate / 50;
  for (std::size_t at = 0; at + block <= padded.size(); at += block) {
    buffer.push_samples(std::span<const float>(padded).subspan(at, block));
    const bool ended = std::any_of(buffer.notifications.begin(), buffer.notifications.end(), [](const auto& n) {
      return std::holds_alternative<qb::Utterance>(n);
    });
    if (ended) {
      const double end_ms = static_cast<double>(at + block) * 1000.0 / kEchoRate;
      const double loud_ms = static_cast<double>(last_loud_end(audio, kEchoRate)) * 1000.0 / kEchoRate;
      return end_ms - loud_ms - static_cast<double>(pause_ms);
    }
  }
  return std::nullopt;
}

// Plays `samples` (at the device rate) on the speakers through the sound server; answers when the
// last loud block is heard, from the stream's own latency.
std::optional<Clock::time_point> play_and_time(const std::vector<float>& samples) {
  const std::size_t loud_end = last_loud_end(samples, kDeviceRate);
  struct Playing {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t position = 0;
    std::optional<Clock::time_point> heard;
    bool done = false;
  } playing;
  auto config = qb::default_audio_output_config();
  if (!config || !*config) return std::nullopt;
  auto output = **config;
  output.channels = 1;
  auto stream = qb::open_audio_output_stream(
      output,
      [&](std::span<float> block, std::chrono::microseconds latency) {
        std::lock_guard lock(playing.mutex);
        for (float& value : block) {
          value = playing.position < samples.size() ? samples[playing.position] : 0.0F;
          ++playing.position;
          if (playing.position == loud_end) playing.heard = Clock::now() + latency;
        }
        if (playing.position >= samples.size() + kDeviceRate / 2) {
          playing.done = true;
          playing.changed.notify_all();
        }
      },
      [](const std::string&) {});
  if (!stream) return std::nullopt;
  {
    std::unique_lock lock(playing.mutex);
    playing.changed.wait_for(lock, std::chrono::seconds(30), [&] { return playing.done; });
  }
  (*stream)->close();
  return playing.heard;
}

// The sound server's own path, for comparison: from the end of a loud burst being heard (as in
// `play_and_time`) to the microphone's callback delivering that end, median of five.
std::optional<double> sound_server_path_ms() {
  auto microphone = qb::default_audio_input_device();
  if (!microphone) return std::nullopt;
  auto config = qb::default_audio_input_config(*microphone);
  if (!config) return std::nullopt;
  std::mutex mutex;
  std::optional<Clock::time_point> last_loud;
  auto capture = qb::open_audio_input_stream(
      *microphone, *config,
      [&](std::span<const float> block, std::chrono::microseconds) {
        const bool loud = std::any_of(block.begin(), block.end(), [](float x) { return std::fabs(x) > 0.1F; });
        if (!loud) return;
        std::lock_guard lock(mutex);
        last_loud = Clock::now();
      },
      [](const std::string&) {});
  if (!capture) return std::nullopt;
  std::vector<float> burst(kDeviceRate / 2, 0.0F);
  for (std::size_t i = kDeviceRate / 5; i < kDeviceRate / 5 + kDeviceRate / 20; ++i) {
    burst[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / kDeviceRate));
  }
  std::vector<double> paths;
  for (int run = 0; run < 5; ++run) {
    {
      std::lock_guard lock(mutex);
      last_loud.reset();
    }
    const auto heard = play_and_time(burst);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard lock(mutex);
    if (heard && last_loud) paths.push_back(std::chrono::duration<double, std::milli>(*last_loud - *heard).count());
  }
  (*capture)->close();
  if (paths.empty()) return std::nullopt;
  return percentile(paths, 0.5);
}

int run_end_of_turn(const fs::path& folder, int turns) {
  qb::testing_support::PrivateSoundServer server(folder / "pulse");
  if (!server.ready()) {
    std::fprintf(stderr, "a private PulseAudio is needed for the end-of-turn figures\n");
    return 1;
  }
  const fs::path root = folder / "data" / "voice-models";
  const fs::path model = root / "whisper-tiny-multilingual" / "model.bin";
  fs::create_directories(model.parent_path());
  if (!qb::testing_support::write_whisper_model(model)) return 1;
  auto computed = vm::sha256_file(model);
  if (!computed) return 1;
  static std::string digest = *computed;
  static std::array<vm::WhisperModelDefinition, 1> whisper{vm::builtin_voice_models().whisper[0]};
  whisper[0].file_name = "model.bin";
  whisper[0].size = fs::file_size(model);
  whisper[0].sha256 = digest;
  static vm::VoiceModelTable table = vm::builtin_voice_models();
  table.whisper = whisper;
  if (!vm::write_selection(table, root, {"whisper-tiny-multilingual", "sherpa-piper-ryan-us-medium-int8"})) return 1;

  if (const auto path = sound_server_path_ms()) std::printf("sound_server_path_ms=%.1f\n", *path);
  const auto turn48 = spoken(folder, "turn", kTurn, "en-us", kDeviceRate);
  const auto turn16 = spoken(folder, "turn16", kTurn, "en-us", kEchoRate);
  if (turn48.empty()) return 1;
  for (std::uint64_t base_pause : {1000, 3000}) {
    const qb::voice_endpointing::Endpointing endpointing(base_pause, {});
    qb::VoiceAudioService service(
        qb::VoiceServiceOptions{std::shared_ptr<const vm::VoiceModelTable>(std::shared_ptr<void>(), &table), {}});
    TimedEvents events(folder / "data");
    auto id = service.start_auto_monitoring(events, root, std::nullopt, {"en"}, std::nullopt, std::nullopt,
                                            endpointing);
    if (!id) {
      std::fprintf(stderr, "%s\n", id.error().c_str());
      return 1;
    }
    std::vector<double> beyond;
    for (int turn = 1; turn <= turns; ++turn) {
      const auto heard = play_and_time(turn48);
      const auto transcribing = events.wait_for("transcribing", static_cast<std::size_t>(turn), std::chrono::seconds(30));
      if (!heard || !transcribing) {
        std::fprintf(stderr, "turn %d was not heard\n", turn);
        return 1;
      }
      // A partial transcript that sounds finished shortens the pause; the one in force counts.
      const auto partial = events.partial_before_transcribing(static_cast<std::size_t>(turn));
      const std::uint64_t pause = partial ? endpointing.pause_after(*partial) : base_pause;
      const auto overhang = offline_overhang_ms(turn16, pause);
      if (!overhang) return 1;
      const double ms = std::chrono::duration<double, std::milli>(*transcribing - *heard).count();
      beyond.push_back(ms - static_cast<double>(pause) - *overhang);
      // "listening" comes once at the start, then after each final transcript and each resume.
      events.wait_for("listening", 2 * static_cast<std::size_t>(turn), std::chrono::seconds(60));
      (void)service.set_auto_monitoring_paused(false);
      events.wait_for("listening", 2 * static_cast<std::size_t>(turn) + 1, std::chrono::seconds(5));
    }
    (void)service.stop_auto_monitoring();
    std::printf("end_of_turn_pause_%llu_median_ms=%.1f\n", static_cast<unsigned long long>(base_pause), percentile(beyond, 0.5));
    std::printf("end_of_turn_pause_%llu_p95_ms=%.1f\n", static_cast<unsigned long long>(base_pause), percentile(beyond, 0.95));
  }
  return 0;
}

// Kilobytes of a "Vm..." line of /proc/self/status.
long status_kb(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long value = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, key, std::strlen(key)) == 0) value = std::atol(line + std::strlen(key) + 1);
  }
  std::fclose(status);
  return value;
}

// Takes events and keeps none.
class QuietApp final : public qb::AppHandle {
 public:
  explicit QuietApp(fs::path data) : data_(std::move(data)) {}
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  qb::Result<fs::path> app_data_dir() const override { return data_; }
  void exit(int) override {}

 private:
  fs::path data_;
};

int run_download(const fs::path& folder) {
  qb::testing_support::LoopbackFeed feed;
  if (!feed.ready()) {
    std::fprintf(stderr, "the loopback feed did not start\n");
    return 1;
  }
  const fs::path served = feed.root() / "files" / "model.bin";
  if (std::system(fmt::format("head -c 200M /dev/urandom > '{}'", served.string()).c_str()) != 0) return 1;
  auto digest = vm::sha256_file(served);
  if (!digest) return 1;
  const nlohmann::json catalog = {{"whisper",
                                   {{"whisper-tiny-multilingual",
                                     {{"url", feed.url("/files/model.bin")}, {"sha256", *digest}, {"size", fs::file_size(served)}}}}}};
  const fs::path catalog_file = folder / "catalog.json";
  qb::testing_support::write_text(catalog_file, catalog.dump());
  auto table = vm::load_voice_model_table(catalog_file);
  if (!table) return 1;
  qb::VoiceAudioService service(qb::VoiceServiceOptions{std::move(table).value(), {feed.ca_file().string()}});
  QuietApp app(folder / "data");
  const fs::path root = folder / "data" / "voice-models";

  const fs::path copy = folder / "curl-copy.bin";
  const std::string baseline = fmt::format("curl -sS --cacert '{}' -o '{}' '{}' && sha256sum '{}' >/dev/null", feed.ca_file().string(),
                                           copy.string(), feed.url("/files/model.bin"), copy.string());
  std::vector<double> ours;
  std::vector<double> theirs;
  long growth_kb = 0;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    if (std::system(baseline.c_str()) != 0) return 1;
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    fs::remove(copy);

    const long before = status_kb("VmRSS:");
    start = Clock::now();
    auto downloaded = service.download_model(root, "whisper-tiny-multilingual", app);
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!downloaded) {
      std::fprintf(stderr, "%s\n", downloaded.error().c_str());
      return 1;
    }
    growth_kb = std::max(growth_kb, status_kb("VmHWM:") - before);
  }
  const double median_ours = percentile(ours, 0.5);
  const double median_theirs = percentile(theirs, 0.5);
  std::printf("download_200mb_s=%.2f\n", median_ours);
  std::printf("curl_and_sha256sum_s=%.2f\n", median_theirs);
  std::printf("download_ratio=%.2f\n", median_ours / median_theirs);
  std::printf("download_memory_growth_mb=%.1f\n", static_cast<double>(growth_kb) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = "all";
  int turns = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--case") == 0) which = argv[i + 1];
    if (std::strcmp(argv[i], "--turns") == 0) turns = std::max(1, std::atoi(argv[i + 1]));
  }
  BenchFolder folder("hands-free-bench");
  int status = 0;
  if (which == "echo" || which == "all") status |= run_echo(folder.path);
  if (which == "end-of-turn" || which == "all") status |= run_end_of_turn(folder.path, turns);
  if (which == "download" || which == "all") status |= run_download(folder.path);
  return status;
}
