#include "commands/voice.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "commands/not_available.hpp"

namespace qb::commands {

namespace {

// The model chosen when the user has chosen none, and its file inside the model store.
constexpr std::string_view kDefaultSpeechToTextModel = "whisper-small-multilingual";
constexpr std::string_view kDefaultSpeechToTextFile = "ggml-small.bin";

Result<std::filesystem::path> local_voice_model_root(AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail("Unable to locate local voice model storage.");
  return *data_dir / "voice-models";
}

}  // namespace

Result<void> voice_start_recording(VoiceServiceRef service, const OptionalText& input_device_name) {
  return service->start_recording(input_device_name);
}

// Stops and checks the recording; recognition is not part of this build, so a present model
// still has nothing to run it.
Result<std::string> voice_stop_recording_and_transcribe(AppHandle& app, VoiceServiceRef service, const OptionalTexts&,
                                                        const OptionalText&, const OptionalText&) {
  auto root = local_voice_model_root(app);
  if (!root) return std::move(root).take_error();
  auto audio = service->stop_recording();
  if (!audio) return std::move(audio).take_error();
  const auto model = *root / kDefaultSpeechToTextModel / kDefaultSpeechToTextFile;
  std::error_code error;
  if (!std::filesystem::is_regular_file(model, error)) {
    return fail(fmt::format(
        "The selected local speech recognition model is unavailable at {}. Open Audio settings and download the "
        "selected model.",
        model.string()));
  }
  return not_available("voice_stop_recording_and_transcribe");
}

Result<std::uint64_t> voice_start_auto_monitoring(AppHandle&, VoiceServiceRef, const OptionalText&,
                                                  const OptionalTexts&, const OptionalText&, const OptionalText&,
                                                  const std::optional<std::uint32_t>&, const OptionalTexts&) {
  return not_available("voice_start_auto_monitoring");
}

Result<void> voice_stop_auto_monitoring(VoiceServiceRef) { return not_available("voice_stop_auto_monitoring"); }

Result<void> voice_set_auto_monitoring_paused(VoiceServiceRef, bool) {
  return not_available("voice_set_auto_monitoring_paused");
}

Result<nlohmann::json> voice_input_devices(VoiceServiceRef service) {
  auto devices = service->input_devices();
  if (!devices) return std::move(devices).take_error();
  return to_json(*devices);
}

Result<nlohmann::json> voice_recognition_device() { return not_available("voice_recognition_device"); }

Result<void> voice_cancel_turn(VoiceServiceRef) { return not_available("voice_cancel_turn"); }

Result<nlohmann::json> voice_model_catalog(AppHandle&, VoiceServiceRef) { return not_available("voice_model_catalog"); }

Result<nlohmann::json> voice_model_select(AppHandle&, VoiceServiceRef, const std::string&) {
  return not_available("voice_model_select");
}

Result<void> voice_model_download(AppHandle&, VoiceServiceRef, const std::string&) {
  return not_available("voice_model_download");
}

Result<void> voice_model_cancel_download(VoiceServiceRef, const std::string&) {
  return not_available("voice_model_cancel_download");
}

Result<void> voice_speak(AppHandle&, VoiceServiceRef, const std::string&, float) {
  return not_available("voice_speak");
}

Result<void> voice_enqueue_speech(AppHandle&, VoiceServiceRef, const std::string&, float, const std::string&) {
  return not_available("voice_enqueue_speech");
}

Result<void> voice_stop_speech(VoiceServiceRef) { return not_available("voice_stop_speech"); }

Result<void> voice_set_speech_ducked(VoiceServiceRef service, bool ducked) {
  service->set_speech_ducked(ducked);
  return {};
}

}  // namespace qb::commands
