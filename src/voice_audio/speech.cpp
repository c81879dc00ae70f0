// Spoken answers: one-shot speech, the speech queue and the stops shared by both.

#include <cmath>
#include <utility>

#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/model_store.hpp"
#include "voice_output/one_shot_playback.hpp"

namespace qb {
namespace {

using voice_output::TtsWorker;

// The finite test is needed for NaN, which fails both comparisons. The bounds 0.5 and 2 are
// accepted.
Result<void> check_speed(float speed) {
  if (!std::isfinite(speed) || speed < 0.5F || speed > 2.0F) return fail("TTS speech speed must be between 0.5 and 2.");
  return {};
}

bool is_blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The selection is read again for each request, so a changed voice applies from the next one.
Result<voice_models::VoiceModelPaths> selected_voice(const std::filesystem::path& root) {
  const auto& table = voice_models::builtin_voice_models();
  auto selection = voice_models::read_selection(table, root);
  if (!selection) return std::move(selection).take_error();
  return voice_models::require_text_to_speech_model(table, root, *selection);
}

}  // namespace

// Chunks queued one after another share a token, so a single stop ends them all. A set token stays
// in the slot after a stop; it is replaced here so that new speech does not start out cancelled.
Result<CancelToken> VoiceAudioService::current_speech_token() {
  auto slot = speech_cancel_.lock();
  if (!slot) return std::move(slot).take_error();
  if (!*slot || is_cancelled(**slot)) *slot = new_cancel_token();
  return **slot;
}

Result<void> VoiceAudioService::enqueue_speech(voice_output::SpeechEventSink sink, const std::filesystem::path& root,
                                               const std::string& text, const std::string& message_id, float speed) {
  QB_TRY(check_speed(speed));
  if (is_blank(text)) {
    // A blank chunk still gets its outcome event, without a voice being needed or the queue being
    // started.
    sink(voice_output::speech_queue_event(message_id, "completed", std::nullopt));
    return {};
  }
  auto paths = selected_voice(root);
  if (!paths) return std::move(paths).take_error();
  {
    // Must come before `current_speech_token`: `speak` puts the same token into both slots. Once
    // it is cancelled here, the next step makes a new token instead of handing the one-shot's
    // token to the chunk.
    auto one_shot = one_shot_speech_token_.lock();
    if (!one_shot) return std::move(one_shot).take_error();
    if (auto token = std::exchange(*one_shot, std::nullopt)) cancel(*token);
  }
  auto token = current_speech_token();
  if (!token) return std::move(token).take_error();
  std::shared_ptr<voice_output::SpeechQueueControl> control;
  {
    auto slot = speech_queue_.lock();
    if (!slot) return std::move(slot).take_error();
    // The queue is started by the first chunk that needs it and reused afterwards. Only the
    // starting call's `sink` goes to the queue.
    if (!*slot) {
      auto started = voice_output::start_speech_queue(std::move(sink), ducked_, echo_reference_);
      if (!started) return std::move(started).take_error();
      *slot = std::move(started).value();
    }
    // The shared control is copied out so that the slot lock is free while `enqueue_chunk` waits
    // for room. `stop_speech` needs that lock to empty the queue.
    control = (*slot)->control;
  }
  return voice_output::enqueue_chunk(*control, {std::move(paths).value(), text, message_id, *token, speed});
}

Result<void> VoiceAudioService::stop_speech() {
  {
    // The token is set before the queue is cleared, so the chunk being spoken is told to end as
    // well as those still waiting. The token remains in the slot.
    auto slot = speech_cancel_.lock();
    if (!slot) return std::move(slot).take_error();
    if (*slot) cancel(**slot);
  }
  auto slot = speech_queue_.lock();
  if (!slot) return std::move(slot).take_error();
  if (!*slot) return {};
  auto& control = *(*slot)->control;
  std::vector<voice_output::QueuedSpeechChunk> removed;
  {
    std::lock_guard state(control.mutex);
    // Clearing and waking happen under the control's mutex, so a thread waiting on `changed` sees
    // the emptied queue when it wakes.
    removed = control.state.clear();
    control.changed.notify_all();
  }
  control.cancel_all(removed);
  return {};
}

Result<void> VoiceAudioService::stop_speech_queue() {
  QB_TRY(stop_speech());
  std::optional<voice_output::SpeechQueue> queue;
  {
    auto slot = speech_queue_.lock();
    if (!slot) return std::move(slot).take_error();
    // Taking the queue out of its slot lets the join below run without the slot lock, and a later
    // `enqueue_speech` starts a new queue.
    queue = std::exchange(*slot, std::nullopt);
  }
  if (!queue) return {};
  auto& control = *queue->control;
  {
    // Clears a second time because chunks may have arrived since `stop_speech`. `stopped` is set
    // under the mutex so that a thread about to wait on `changed` cannot miss it.
    std::lock_guard state(control.mutex);
    control.state.stopped = true;
    control.cancel_all(control.state.clear());
  }
  control.changed.notify_all();
  queue->thread.join();
  return {};
}

Result<voice_output::SynthesizedAudio> VoiceAudioService::synthesize_one_shot(const voice_models::VoiceModelPaths& paths,
                                                                             const std::string& text, float speed) {
  // Held through the synthesis: calls one after the other share the loaded model.
  auto worker = tts_worker_.lock();
  if (!worker) return std::move(worker).take_error();
  // The loaded worker is reused while the voice key matches. For another voice the old worker is
  // shut down before the new one starts; if that shutdown fails, the slot is already empty and the
  // next call starts afresh.
  if (!*worker || !voice_output::same_voice_key((*worker)->voice_key(), paths.voice_key())) {
    if (auto old = std::exchange(*worker, std::nullopt)) QB_TRY(TtsWorker::shutdown(std::move(*old)));
    auto started = TtsWorker::start(paths);
    if (!started) return std::move(started).take_error();
    worker->emplace(std::move(started).value());
  }
  auto audio = (*worker)->synthesize(text, speed);
  // The shutdown's own result is dropped so that the caller gets the synthesis error. With the
  // slot reset, the next call loads a new worker.
  if (!audio) {
    static_cast<void>(TtsWorker::shutdown(std::move(**worker)));
    worker->reset();
  }
  return audio;
}

Result<void> VoiceAudioService::speak(const std::filesystem::path& root, const std::string& text, float speed) {
  QB_TRY(check_speed(speed));
  if (is_blank(text)) return {};
  QB_TRY(stop_speech());
  auto paths = selected_voice(root);
  if (!paths) return std::move(paths).take_error();
  const CancelToken token = new_cancel_token();
  {
    auto slot = speech_cancel_.lock();
    if (!slot) return std::move(slot).take_error();
    // Other speech may have put its token here since `stop_speech`; it is cancelled so that this
    // call's speech takes over.
    if (auto previous = std::exchange(*slot, token)) cancel(*previous);
  }
  // Marks the token as one-shot speech, which is how `enqueue_speech` finds and stops it.
  if (auto one_shot = one_shot_speech_token_.lock()) *one_shot = token;

  // Wrapped in a lambda so that each of its early returns still reaches the clean-up of both slots
  // below.
  auto result = [&]() -> Result<void> {
    auto audio = synthesize_one_shot(*paths, text, speed);
    if (!audio) return std::move(audio).take_error();
    // The token is not passed to the synthesis, so a stop during it takes effect here: playback is
    // skipped and the call succeeds.
    if (is_cancelled(token)) return {};
    return voice_output::play_audio(audio->samples, audio->sample_rate, token, ducked_, echo_reference_);
  }();

  // Each slot is cleared only while it still holds this call's token; newer speech may have
  // replaced it.
  if (auto one_shot = one_shot_speech_token_.lock(); one_shot && *one_shot == token) one_shot->reset();
  if (auto slot = speech_cancel_.lock(); slot && *slot == token) slot->reset();
  return result;
}

}  // namespace qb
