#include "commands/voice.hpp"

#include "commands/not_available.hpp"

namespace qb::commands {

Result<void> voice_start_recording(VoiceServiceRef, const OptionalText&) {
  return not_available("voice_start_recording");
}

Result<std::string> voice_stop_recording_and_transcribe(AppHandle&, VoiceServiceRef, const OptionalTexts&,
                                                        const OptionalText&, const OptionalText&) {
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

Result<nlohmann::json> voice_input_devices(VoiceServiceRef) { return not_available("voice_input_devices"); }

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
