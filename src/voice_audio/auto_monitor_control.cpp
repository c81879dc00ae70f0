// The voice object's commands to the hands-free monitor, and ending a whole voice turn.

#include <fmt/format.h>

#include "base/log.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/model_store.hpp"

namespace qb {

// Returns the id of a monitor that is listening: the running one, resumed, or a new one whose
// thread has answered that its stream is open. A reused monitor keeps the settings it was started
// with.
Result<std::uint64_t> VoiceAudioService::start_auto_monitoring(AppHandle& app, const std::filesystem::path& root,
                                                               const std::optional<std::string>& input_device_name,
                                                               const std::vector<std::string>& languages,
                                                               const std::optional<std::string>& language,
                                                               const std::optional<std::string>& vocabulary,
                                                               voice_endpointing::Endpointing endpointing) {
  // Held until the new monitor listens, the model load included.
  auto slot = auto_monitoring_.lock();
  if (!slot) return std::move(slot).take_error();
  if (slot->has_value()) {
    AutoMonitoring& current = **slot;
    // A filled slot does not prove a live monitor: the loop also ends by itself, for example on a
    // microphone error, and leaves its entry here to be joined.
    if (current.running->load(std::memory_order_acquire)) {
      log::info(kMonitorLogTarget, "Monitor {} reused by a new start; listening again", current.monitor_id);
      (void)current.commands.send(AutoCaptureCommand::resume);
      return current.monitor_id;
    }
    AutoMonitoring ended = std::move(**slot);
    slot->reset();
    (void)ended.commands.send(AutoCaptureCommand::stop);
    // The old thread is joined before a new one is made, so two monitors never overlap. Its loop
    // has already ended, so the wait is short.
    ended.thread.join();
  }

  const voice_models::VoiceModelTable& table = models();
  auto selection = voice_models::read_selection(table, root);
  if (!selection) return std::move(selection).take_error();
  auto model = voice_models::require_speech_to_text_model(table, root, *selection);
  if (!model) return std::move(model).take_error();

  // A start that fails after this point has still used up its number, so ids grow but can have
  // gaps.
  const std::uint64_t monitor_id = ++monitor_counter_;
  // Commands are unbounded so that sending one never waits while the slot is locked. The reply
  // channel needs room for one message only, as the thread answers once.
  auto [command_sender, command_receiver] = make_channel<AutoCaptureCommand>(kUnbounded);
  auto [reply_sender, reply_receiver] = make_channel<AutoMonitorReply>(1);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(true);
  AutoMonitorSetup setup{*model,
                         voice_language::speech_language_setup(languages, language),
                         std::move(endpointing),
                         voice_models::speech_detector_model(table, root),
                         voice_models::speech_to_text_language(table, selection->speech_to_text),
                         vocabulary,
                         input_device_name,
                         echo_reference_,
                         stop,
                         running,
                         monitor_id,
                         echo_cancellation_};
  // The channel ends can only be moved, so they travel behind shared pointers and are moved out
  // inside the thread. `app` is captured by reference and must outlive it.
  auto thread = spawn_named_thread(
      "quorbital-local-auto-stt",
      [&app, commands = std::make_shared<Receiver<AutoCaptureCommand>>(std::move(command_receiver)),
       reply = std::make_shared<Sender<AutoMonitorReply>>(std::move(reply_sender)), setup = std::move(setup)]() mutable {
        run_auto_monitoring(app, std::move(*commands), std::move(*reply), std::move(setup));
      });
  if (!thread) return fail("Unable to start the automatic speech recognition worker.");

  // Waits through the model load and the opening of the microphone. Nothing comes back if the
  // thread ended without answering, since its sender is then gone.
  auto answer = reply_receiver.receive();
  if (!answer) {
    thread->join();
    return fail(kMonitorStoppedUnexpectedly);
  }
  // The outer optional is the message, the inner one the sentence why start-up failed; an empty
  // inner one means success.
  if (*answer) {
    thread->join();
    return fail(**answer);
  }
  // Stored only after success, so the slot never holds a monitor that failed to start.
  slot->emplace(AutoMonitoring{std::move(command_sender), stop, running, std::move(thread).value(), monitor_id});
  return monitor_id;
}

Result<void> VoiceAudioService::stop_auto_monitoring() {
  std::optional<AutoMonitoring> monitor;
  {
    auto slot = auto_monitoring_.lock();
    if (!slot) return std::move(slot).take_error();
    // Taken out under the lock but joined outside it, so other callers do not wait for the thread
    // to end. No monitor counts as success.
    monitor = std::exchange(*slot, std::nullopt);
  }
  if (!monitor) return {};
  // The flag goes first because it cuts off a recognition pass in progress, during which commands
  // are not read; the command then wakes a loop that is waiting.
  monitor->stop->store(true, std::memory_order_release);
  (void)monitor->commands.send(AutoCaptureCommand::stop);
  monitor->thread.join();
  return {};
}

Result<void> VoiceAudioService::set_auto_monitoring_paused(bool paused) {
  auto slot = auto_monitoring_.lock();
  if (!slot) return std::move(slot).take_error();
  if (!slot->has_value()) return {};
  const bool sent = (*slot)->commands.send(paused ? AutoCaptureCommand::pause : AutoCaptureCommand::resume);
  // `send` fails only once the receiver is gone. The `running` check also covers a loop that has
  // ended while its thread is still finishing.
  if (!sent || !(*slot)->running->load(std::memory_order_acquire)) return fail(kMonitorStoppedUnexpectedly);
  return {};
}

Result<void> VoiceAudioService::cancel_transcription() {
  auto slot = recognition_cancel_.lock();
  if (!slot) return std::move(slot).take_error();
  // Only sets the flag and returns; it does not wait for the recognition to end.
  if (slot->has_value()) (**slot)->store(true, std::memory_order_release);
  return {};
}

// Runs its four steps one after another whatever their results, then returns the first failure in
// that order.
Result<void> VoiceAudioService::cancel_turn() {
  Result<void> recording_stopped;
  {
    auto slot = recording_.lock();
    if (!slot) {
      recording_stopped = std::move(slot).take_error();
    } else if (slot->has_value()) {
      AudioRecording recording = std::move(**slot);
      slot->reset();
      (void)recording.commands.send(AudioCaptureCommand{});
      // The recording slot stays locked until the capture thread has ended, so no new recording
      // can take the slot before then.
      if (recording.capture_thread.joinable()) recording.capture_thread.join();
    }
  }
  auto monitor_stopped = stop_auto_monitoring();
  auto recognition_cancelled = cancel_transcription_step_ ? cancel_transcription_step_() : cancel_transcription();
  // Speech stops even when something before failed, so a cancel never leaves it playing.
  auto speech_stopped = stop_speech();
  for (auto* step : {&recording_stopped, &monitor_stopped, &recognition_cancelled, &speech_stopped}) {
    if (!*step) return std::move(*step);
  }
  return {};
}

}  // namespace qb
