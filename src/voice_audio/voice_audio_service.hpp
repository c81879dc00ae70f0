#pragma once
// The single voice object shared by every voice command. It starts with nothing open: no
// device, no model, no thread. Each slot has a lock of its own, poisoned with a fixed sentence.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "voice_audio/audio_recording.hpp"
#include "voice_audio/auto_monitoring.hpp"
#include "voice_audio/cancel_token.hpp"
#include "voice_audio/echo_reference.hpp"
#include "platform/shell/app_handle.hpp"
#include "voice_models/model_catalog.hpp"
#include "voice_models/model_download.hpp"
#include "voice_output/speech_queue.hpp"
#include "voice_output/tts_worker.hpp"

namespace qb {

struct VoiceInputDevice {
  std::string name;
  bool is_default = false;
};
nlohmann::ordered_json to_json(const std::vector<VoiceInputDevice>& devices);

// What the voice object is set up with: the model catalog (the built-in one when empty) and the
// authorities its downloads trust besides the system's.
struct VoiceServiceOptions {
  std::shared_ptr<const voice_models::VoiceModelTable> models;
  voice_models::DownloadTrust download_trust;
  // Off only in tests, to show what the hands-free monitor hears without its echo canceller.
  bool echo_cancellation = true;
  // Set only in tests: answers in place of cancelling the transcription when a turn ends, to show
  // that the steps after a failed one still run.
  std::function<Result<void>()> cancel_transcription_step{};
};

class VoiceAudioService {
 public:
  explicit VoiceAudioService(VoiceServiceOptions options = {});

  // The catalog every voice command uses.
  const voice_models::VoiceModelTable& models() const { return *models_; }

  // Downloads and installs `model_id` of the catalog below `root`, reporting progress to the
  // windows. Speech output stops first for a voice; one download per key runs at a time.
  Result<void> download_model(const std::filesystem::path& root, const std::string& model_id, AppHandle& app);
  // Asks the running download of `model_id`'s key to stop.
  Result<void> cancel_model_download(std::string_view model_id);

  // The microphones, in the sound server's order, the default one marked.
  Result<std::vector<VoiceInputDevice>> input_devices();
  // Opens the named microphone (the system default when absent or empty); returns once audio flows.
  Result<void> start_recording(const std::optional<std::string>& device_name);
  // Ends the recording and answers it as checked mono 16 kHz audio. The slot is empty at once, so
  // a new recording may start while this one is processed.
  Result<std::vector<float>> stop_recording();
  // Stops the recording and recognizes it with the selected Whisper model of `models` in `root`,
  // in the languages the tags allow. A new recognition cancel token covers the recognition.
  Result<std::string> stop_recording_and_transcribe(const voice_models::VoiceModelTable& models,
                                                    const std::filesystem::path& root,
                                                    const std::vector<std::string>& language_tags,
                                                    const std::optional<std::string>& preferred_tag,
                                                    const std::optional<std::string>& vocabulary);

  // The speech output lowers its gain while this is set. Stored and loaded without ordering.
  void set_speech_ducked(bool ducked) { ducked_->store(ducked, std::memory_order_relaxed); }
  bool speech_ducked() const { return ducked_->load(std::memory_order_relaxed); }
  // Shared with the speech outputs that read it, so it outlives any one of them.
  std::shared_ptr<std::atomic<bool>> ducked_flag() const { return ducked_; }

  // Speaks `text` with the selected voice of the store at `root` and returns once it was spoken
  // or stopped (both success). Stops queued speech first; any later speech stops this one.
  Result<void> speak(const std::filesystem::path& root, const std::string& text, float speed);
  // Queues one chunk of an answer; its outcome arrives later through `sink` as one event. Waits
  // while 8 chunks are queued. Stops one-shot speech.
  Result<void> enqueue_speech(voice_output::SpeechEventSink sink, const std::filesystem::path& root,
                              const std::string& text, const std::string& message_id, float speed);
  // Sets the speech cancel token (ending the chunk and segments under way and one-shot speech)
  // and empties the queue, sending "cancelled" for each removed chunk, oldest first. The queue
  // thread, both workers and an open stream keep running.
  Result<void> stop_speech();
  // stop_speech, then ends the queue thread and waits for it, its worker and its followers.
  // Downloads of a voice and the shutdown call it.
  Result<void> stop_speech_queue();
  // Takes one-shot speech's synthesis worker out of its slot and shuts it down. Downloads of a
  // voice and the shutdown call it.
  Result<void> stop_tts_worker();
  std::shared_ptr<EchoReference> echo_reference() const { return echo_reference_; }

  // Starts the hands-free monitor on the named microphone (the default one when none) with the
  // selected Whisper model of `root`, and answers its id once it listens. A monitor that still
  // runs is resumed instead and keeps its id; one that ended is replaced.
  Result<std::uint64_t> start_auto_monitoring(AppHandle& app, const std::filesystem::path& root,
                                              const std::optional<std::string>& input_device_name,
                                              const std::vector<std::string>& languages,
                                              const std::optional<std::string>& language,
                                              const std::optional<std::string>& vocabulary,
                                              voice_endpointing::Endpointing endpointing);
  // Stops the monitor (cancelling a recognition under way) and waits for its thread.
  Result<void> stop_auto_monitoring();
  Result<void> set_auto_monitoring_paused(bool paused);

  // Ends whatever voice turn is in progress: the push-to-talk recording (its audio dropped), the
  // monitor, a transcription and speech. Every step runs; the first failure is answered.
  Result<void> cancel_turn();

  // Stops downloads, the turn, the speech queue and the synthesis worker; every step runs and the
  // first failure is answered. Called at exit.
  Result<void> shutdown();

 private:
  // A token for new speech: the current one while it is not set, else a new one put in its place.
  Result<CancelToken> current_speech_token();
  // Sets the cancel token of the transcription under way, if any.
  Result<void> cancel_transcription();
  // Sets every download's cancel flag; a poisoned map is passed over.
  void cancel_all_model_downloads();
  // One-shot speech's worker (started or replaced for the voice) synthesizes the text; after a
  // failure the worker is shut down and forgotten.
  Result<voice_output::SynthesizedAudio> synthesize_one_shot(const voice_models::VoiceModelPaths& paths,
                                                             const std::string& text, float speed);

  std::shared_ptr<const voice_models::VoiceModelTable> models_;
  voice_models::DownloadTrust download_trust_;
  bool echo_cancellation_;
  std::function<Result<void>()> cancel_transcription_step_;
  Guarded<std::optional<AudioRecording>> recording_{kMicrophoneStateUnavailable};
  Guarded<std::optional<AutoMonitoring>> auto_monitoring_{"The automatic microphone state is unavailable."};
  std::atomic<std::uint64_t> monitor_counter_{0};
  Guarded<std::optional<CancelToken>> recognition_cancel_{"The local speech recognition state is unavailable."};
  Guarded<std::optional<CancelToken>> speech_cancel_{"The local speech playback state is unavailable."};
  Guarded<std::map<std::string, CancelToken>> download_cancel_flags_{"The local voice model state is unavailable."};
  Guarded<std::optional<voice_output::TtsWorker>> tts_worker_{"The local speech synthesis state is unavailable."};
  Guarded<std::optional<voice_output::SpeechQueue>> speech_queue_{"The local speech queue is unavailable."};
  std::shared_ptr<std::atomic<bool>> ducked_;
  std::shared_ptr<EchoReference> echo_reference_;
  Guarded<std::optional<CancelToken>> one_shot_speech_token_{"The local speech playback state is unavailable."};
};

}  // namespace qb
