// Push-to-talk: listing microphones, starting a recording and stopping it into checked 16 kHz audio.

#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "voice_audio/audio_capture.hpp"
#include "voice_audio/recorded_audio.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_language/language_code.hpp"
#include "voice_language/language_tracking.hpp"
#include "voice_models/model_store.hpp"
#include "voice_recognition/recognition.hpp"

namespace qb {

Result<std::vector<VoiceInputDevice>> VoiceAudioService::input_devices() {
  // The list first: a server that does not answer fails it once, within the connection's limit.
  auto devices = list_audio_input_devices();
  if (!devices) return fail(fmt::format("Unable to list microphone input devices: {}", devices.error()));
  // Without a default device the list is still answered, with no entry marked.
  const auto default_device = default_audio_input_device();
  std::vector<VoiceInputDevice> listed;
  for (const auto& device : *devices) {
    listed.push_back({device.name, default_device && default_device->name == device.name});
  }
  return listed;
}

Result<void> VoiceAudioService::start_recording(const std::optional<std::string>& device_name) {
  // Held until the microphone is open or has failed, so a concurrent start or stop waits.
  auto slot = recording_.lock();
  if (!slot) return std::move(slot).take_error();
  // A second start is refused rather than replacing the recording, whose thread and samples
  // `stop_recording` still has to collect.
  if (slot->has_value()) return fail("A voice recording is already in progress.");

  // Both buffers are shared with the capture thread. The recording keeps its own references, so
  // `stop_recording` can read them after that thread has ended.
  auto samples = std::make_shared<CapturedSamples>(kMicrophoneBufferUnavailable);
  auto error = std::make_shared<CaptureError>(kMicrophoneStateUnavailable);
  auto [command_sender, command_receiver] = make_channel<AudioCaptureCommand>(kUnbounded);
  // Carries the thread's single answer: the sample rate once the microphone is open, or a sentence
  // saying why it could not be opened.
  auto [ready_sender, ready_receiver] = make_channel<ReadyReply>(1);
  std::thread capture_thread;
  try {
    capture_thread = std::thread(run_audio_capture, std::move(command_receiver), std::move(ready_sender), device_name,
                                 samples, error);
  } catch (const std::system_error& refused) {
    log::error("voice_audio", "The microphone capture thread could not start: {}", refused.what());
    return fail("The microphone capture worker could not be started.");
  }
  // Blocks until the thread answers. Nothing received means it ended without a reply.
  auto reply = ready_receiver.receive();
  if (!reply) {
    // Both failure paths join first: destroying a `std::thread` that is still joinable terminates
    // the program.
    capture_thread.join();
    return fail("The microphone capture worker stopped unexpectedly.");
  }
  if (auto* sentence = std::get_if<std::string>(&*reply)) {
    capture_thread.join();
    return fail(std::move(*sentence));
  }
  // The slot is filled only after a successful reply, so a failed start leaves it empty and
  // another may follow. The rate from the reply is kept for resampling after the stop.
  slot->emplace(std::move(command_sender), std::move(capture_thread), std::move(samples), std::move(error),
                std::get<std::uint32_t>(*reply));
  return {};
}

// Takes the recording out of its slot, asks the capture thread to finish, waits for it, and only
// then reads what it left behind. Any failure on the way drops the audio.
Result<std::vector<float>> VoiceAudioService::stop_recording() {
  std::optional<AudioRecording> taken;
  {
    // Moving out and resetting under one lock means a second stop finds nothing to take. The reset
    // is needed because an optional whose value was moved from still counts as filled. The lock
    // ends with this block, so a new start need not wait for the join and the resampling.
    auto slot = recording_.lock();
    if (!slot) return std::move(slot).take_error();
    if (slot->has_value()) {
      taken.emplace(std::move(**slot));
      slot->reset();
    }
  }
  if (!taken) return fail("There is no active voice recording to transcribe.");
  AudioRecording& recording = *taken;

  auto [acknowledge_sender, acknowledge_receiver] = make_channel<Acknowledged>(1);
  const bool sent = recording.commands.send(
      AudioCaptureCommand{std::make_shared<Sender<Acknowledged>>(std::move(acknowledge_sender))});
  // The wait is skipped when the command could not be sent, since no acknowledgement would come.
  const bool acknowledged = sent && acknowledge_receiver.receive().has_value();
  // Joined whether or not the stop was acknowledged, and before the buffers are read, so the
  // thread can no longer write to them.
  recording.capture_thread.join();
  if (!acknowledged) return fail("Microphone capture stopped unexpectedly.");

  {
    // An error noted during capture outweighs the samples gathered before it: partial audio is not
    // answered.
    auto error = recording.error->lock();
    if (!error) return std::move(error).take_error();
    if (*error) return fail(fmt::format("Microphone capture stopped unexpectedly: {}", **error));
  }
  std::vector<float> captured;
  {
    auto samples = recording.samples->lock();
    if (!samples) return std::move(samples).take_error();
    captured = *samples;
  }
  if (captured.empty()) {
    return fail("The microphone did not capture any speech. Check microphone permission and try again.");
  }
  // Converts from the rate the device reported at the start; two seconds at 48 000 Hz, 96 000
  // samples, become about 32 000.
  auto audio = resample_for_recognition(captured, recording.sample_rate);
  // Runs before the silence test, so empty audio gets its own sentence. `is_silent` would call an
  // empty span silent.
  QB_TRY(validate_whisper_audio(audio));
  if (is_silent(audio)) {
    return fail(
        "The microphone captured silence. Check the selected input device, microphone permission, and mute control, "
        "then try again.");
  }
  return audio;
}

// The recording is stopped before the model is looked up, so the microphone is released even when
// no usable model is selected; the audio is then lost.
Result<std::string> VoiceAudioService::stop_recording_and_transcribe(const voice_models::VoiceModelTable& models,
                                                                     const std::filesystem::path& root,
                                                                     const std::vector<std::string>& language_tags,
                                                                     const std::optional<std::string>& preferred_tag,
                                                                     const std::optional<std::string>& vocabulary) {
  auto audio = stop_recording();
  if (!audio) return std::move(audio).take_error();
  auto selection = voice_models::read_selection(models, root);
  if (!selection) return std::move(selection).take_error();
  auto model_file = voice_models::require_speech_to_text_model(models, root, *selection);
  if (!model_file) return std::move(model_file).take_error();

  auto token = std::make_shared<std::atomic<bool>>(false);
  {
    // The token is published before recognition starts and the lock is released again, so a cancel
    // can reach the token while `transcribe_audio` runs.
    auto slot = recognition_cancel_.lock();
    if (!slot) return std::move(slot).take_error();
    *slot = token;
  }
  auto setup = voice_language::speech_language_setup(language_tags, preferred_tag);
  const voice_recognition::RecognitionOptions options{
      std::move(setup.candidates), voice_models::speech_to_text_language(models, selection->speech_to_text), 0,
      vocabulary};
  // Lives for this call only, so nothing about the language carries over to the next recording.
  voice_language::SessionLanguage session(std::move(setup.session_language));
  auto transcript = voice_recognition::transcribe_audio(*model_file, *audio, options, session, token);
  {
    // Runs before the transcript is checked, so a failure clears the slot too. The comparison
    // keeps a token that a later recognition has put there in the meantime.
    auto slot = recognition_cancel_.lock();
    if (slot && *slot == token) slot->reset();
  }
  if (!transcript) return std::move(transcript).take_error();
  return std::move(transcript->text);
}

}  // namespace qb
