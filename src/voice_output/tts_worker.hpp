#pragma once
// The speech-synthesis worker: one thread, "quorbital-local-tts", that owns one loaded
// sherpa-onnx engine for a Piper or a Kokoro voice and answers synthesis requests one at a time,
// in the order they arrive. It plays nothing; its holders do.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/threads.hpp"
#include "voice_audio/audio_recording.hpp"
#include "voice_audio/channel.hpp"
#include "voice_models/model_store.hpp"

namespace qb::voice_output {

inline constexpr const char* kWorkerStoppedUnexpectedly = "The local speech synthesis worker stopped unexpectedly.";

// Mono samples as the engine made them, at the engine's rate.
struct SynthesizedAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

struct SynthesizeCommand {
  std::string text;
  float speed;
  Sender<Result<SynthesizedAudio>> reply;
};
struct StopCommand {
  Sender<Acknowledged> acknowledge;
};
using TtsWorkerCommand = std::variant<SynthesizeCommand, StopCommand>;

class TtsWorker {
 public:
  // Blocks until the worker has loaded its models, or answers why it could not.
  static Result<TtsWorker> start(const voice_models::VoiceModelPaths& paths);

  TtsWorker(TtsWorker&&) noexcept = default;
  TtsWorker& operator=(TtsWorker&&) noexcept = default;
  // A worker dropped without `shutdown` closes its queue, so its thread ends; it is joined here.
  ~TtsWorker() = default;

  // Blocks until the worker answers.
  Result<SynthesizedAudio> synthesize(std::string text, float speed);
  // Stops the thread and waits for it to end.
  static Result<void> shutdown(TtsWorker worker);

  // The voice key of the paths the worker was started with.
  const std::string& voice_key() const { return voice_key_; }

 private:
  TtsWorker(Sender<TtsWorkerCommand> commands, NamedThread thread, std::string voice_key)
      : thread_(std::move(thread)), commands_(std::move(commands)), voice_key_(std::move(voice_key)) {}

  // Declared first so that it is destroyed last: the queue closes before the join.
  NamedThread thread_;
  Sender<TtsWorkerCommand> commands_;
  std::string voice_key_;
};

// Whether a worker started for `worker_key` fits the selection's `selected_key`: the two
// compared as paths, component by component.
bool same_voice_key(std::string_view worker_key, std::string_view selected_key);

// The espeak-ng voice for a Piper voice without a lexicon: the language the engine reports (or,
// when it reports none, the catalog's), trimmed, "_" as "-", lower case; "en" is "en-us" and
// "fr-fr" is "fr".
std::string espeak_voice_name(std::string_view engine_language, std::string_view catalog_language);

// The worker's thread body: loads, answers `ready` once, then serves `commands`.
void run_tts_worker(voice_models::VoiceModelPaths paths, Receiver<TtsWorkerCommand> commands,
                    Sender<Result<void>> ready);

}  // namespace qb::voice_output
