/*
 * Connects the voice commands to VoiceAudioService and the model store. Commands that work with
 * models first derive the model folder from the application's data directory and stop if that
 * fails; the others go straight to the service. Optional lists become empty lists on the way,
 * while optional texts stay optional. Several commands also turn exceptions into ordinary
 * failures, so that the caller gets a sentence.
 */
#include "commands/voice.hpp"

#include <exception>
#include <filesystem>

#include "voice_models/model_store.hpp"
#include "voice_recognition/whisper_model.hpp"

namespace qb::commands {

namespace {

// The one place that names the model folder, so downloading, selecting, transcribing and speaking
// all look in the same directory. It only builds the path and does not create or check it. The
// underlying error is replaced by a fixed sentence.
Result<std::filesystem::path> local_voice_model_root(AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail("Unable to locate local voice model storage.");
  return *data_dir / "voice-models";
}

}  // namespace

// Like the other commands here, it uses the service without a null test, so the caller must supply
// one.
Result<void> voice_start_recording(VoiceServiceRef service, const OptionalText& input_device_name) {
  return service->start_recording(input_device_name);
}

Result<std::string> voice_stop_recording_and_transcribe(AppHandle& app, VoiceServiceRef service,
                                                        const OptionalTexts& languages, const OptionalText& language,
                                                        const OptionalText& vocabulary) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  // Only exceptions get the fixed sentence, and their own text is dropped. A failure the service
  // returns as a Result passes through with its own wording.
  try {
    return service->stop_recording_and_transcribe(service->models(), *root,
                                                  languages.value_or(std::vector<std::string>{}), language, vocabulary);
  } catch (const std::exception&) {
    return fail("Local speech recognition stopped unexpectedly.");
  }
}

Result<std::uint64_t> voice_start_auto_monitoring(AppHandle& app, VoiceServiceRef service,
                                                  const OptionalText& input_device_name, const OptionalTexts& languages,
                                                  const OptionalText& language, const OptionalText& vocabulary,
                                                  const std::optional<std::uint32_t>& pause_ms,
                                                  const OptionalTexts& continuers) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  // Built per start from this call's pause and continuers, then moved into the service; changing
  // either therefore takes a new start. An absent pause is passed on as absent, leaving the choice
  // to Endpointing.
  voice_endpointing::Endpointing endpointing(pause_ms, continuers.value_or(std::vector<std::string>{}));
  return service->start_auto_monitoring(app, *root, input_device_name, languages.value_or(std::vector<std::string>{}),
                                        language, vocabulary, std::move(endpointing));
}

Result<void> voice_stop_auto_monitoring(VoiceServiceRef service) { return service->stop_auto_monitoring(); }

Result<void> voice_set_auto_monitoring_paused(VoiceServiceRef service, bool paused) {
  return service->set_auto_monitoring_paused(paused);
}

Result<nlohmann::ordered_json> voice_input_devices(VoiceServiceRef service) {
  auto devices = service->input_devices();
  if (!devices) return std::move(devices).take_error();
  return to_json(*devices);
}

// Needs no service, because the device is asked of the recognition code directly.
Result<nlohmann::ordered_json> voice_recognition_device() {
  return voice_recognition::to_json(voice_recognition::recognition_device());
}

Result<void> voice_cancel_turn(VoiceServiceRef service) { return service->cancel_turn(); }

Result<nlohmann::ordered_json> voice_model_catalog(AppHandle& app, VoiceServiceRef service) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  // The conversion to JSON is inside the try as well, so an exception while building the answer is
  // reported like one from reading the catalog.
  try {
    auto rows = voice_models::catalog(service->models(), *root);
    if (!rows) return std::move(rows).take_error();
    return voice_models::to_json(*rows);
  } catch (const std::exception&) {
    return fail("Unable to load the local voice model catalog.");
  }
}

Result<nlohmann::ordered_json> voice_model_select(AppHandle& app, VoiceServiceRef service, const std::string& model_id) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  // The store is given the service's own models object, the same one that transcription and the
  // catalog use, so a selection is made on the state they read.
  auto selection = voice_models::select_model(service->models(), *root, model_id);
  if (!selection) return std::move(selection).take_error();
  return voice_models::to_json(*selection);
}

Result<void> voice_model_download(AppHandle& app, VoiceServiceRef service, const std::string& model_id) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  // The application handle goes along with the request, so it must stay valid for as long as the
  // service uses it.
  return service->download_model(*root, model_id, app);
}

Result<void> voice_model_cancel_download(VoiceServiceRef service, const std::string& model_id) {
  return service->cancel_model_download(model_id);
}

Result<void> voice_speak(AppHandle& app, VoiceServiceRef service, const std::string& text, float speed) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  try {
    // Text and speed are handed over as received; no range is checked at this level.
    return service->speak(*root, text, speed);
  } catch (const std::exception&) {
    return fail("Local speech playback stopped unexpectedly.");
  }
}

Result<void> voice_enqueue_speech(AppHandle& app, VoiceServiceRef service, const std::string& text, float speed,
                                  const std::string& message_id) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  // The application outlives the voice object, whose shutdown joins every thread that emits.
  auto emit = [&app](const nlohmann::ordered_json& event) { app.emit(voice_output::kSpeechQueueEvent, event); };
  // This guards only the enqueue call itself. An exception raised later on another thread would
  // not arrive here.
  try {
    // The service takes the message id before the speed, the reverse of this command's parameters.
    return service->enqueue_speech(emit, *root, text, message_id, speed);
  } catch (const std::exception&) {
    return fail("Local speech queue stopped unexpectedly.");
  }
}

Result<void> voice_stop_speech(VoiceServiceRef service) { return service->stop_speech(); }

Result<void> voice_set_speech_ducked(VoiceServiceRef service, bool ducked) {
  // The service call yields nothing to check, so success is returned in the common Result form.
  service->set_speech_ducked(ducked);
  return {};
}

}  // namespace qb::commands
