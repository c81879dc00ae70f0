/*
 * Gives the voice features one uniform call form: plain or optional arguments in, a Result out,
 * with structured answers as ordered JSON. The service is passed as a shared pointer by value, so
 * it stays alive for the whole call even if its owner lets go meanwhile. Commands that also take
 * the application handle need it to find the model folder, and some use it to send events.
 */
#pragma once
// Commands of the voice features: recording and transcription, the hands-free monitor, voice
// models, speech output and its ducking.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "voice_audio/voice_audio_service.hpp"

namespace qb::commands {

using VoiceServiceRef = std::shared_ptr<VoiceAudioService>;
using OptionalText = std::optional<std::string>;
using OptionalTexts = std::optional<std::vector<std::string>>;

// No device name is passed on as absent, which differs from an empty name.
Result<void> voice_start_recording(VoiceServiceRef service, const OptionalText& input_device_name);
// The transcript.
Result<std::string> voice_stop_recording_and_transcribe(AppHandle& app, VoiceServiceRef service,
                                                        const OptionalTexts& languages, const OptionalText& language,
                                                        const OptionalText& vocabulary);
// The id of the running monitor.
Result<std::uint64_t> voice_start_auto_monitoring(AppHandle& app, VoiceServiceRef service,
                                                  const OptionalText& input_device_name,
                                                  const OptionalTexts& languages, const OptionalText& language,
                                                  const OptionalText& vocabulary,
                                                  const std::optional<std::uint32_t>& pause_ms,
                                                  const OptionalTexts& continuers);
Result<void> voice_stop_auto_monitoring(VoiceServiceRef service);
// Acts on the monitor through the service; unlike stopping, it takes the wanted state, so the same
// call pauses and resumes.
Result<void> voice_set_auto_monitoring_paused(VoiceServiceRef service, bool paused);
Result<nlohmann::ordered_json> voice_input_devices(VoiceServiceRef service);
// The only command here without a service argument.
Result<nlohmann::ordered_json> voice_recognition_device();
Result<void> voice_cancel_turn(VoiceServiceRef service);
// Fails when the data directory cannot be found, as do the other commands that take the
// application handle.
Result<nlohmann::ordered_json> voice_model_catalog(AppHandle& app, VoiceServiceRef service);
Result<nlohmann::ordered_json> voice_model_select(AppHandle& app, VoiceServiceRef service, const std::string& model_id);
Result<void> voice_model_download(AppHandle& app, VoiceServiceRef service, const std::string& model_id);
// Takes the same model id that was given to the download.
Result<void> voice_model_cancel_download(VoiceServiceRef service, const std::string& model_id);
Result<void> voice_speak(AppHandle& app, VoiceServiceRef service, const std::string& text, float speed);
// The handle is captured by reference for the queue's events, so the application must outlive the
// service's speech threads.
Result<void> voice_enqueue_speech(AppHandle& app, VoiceServiceRef service, const std::string& text, float speed,
                                  const std::string& message_id);
Result<void> voice_stop_speech(VoiceServiceRef service);
// Lowers or restores the speech output's gain; cannot fail.
Result<void> voice_set_speech_ducked(VoiceServiceRef service, bool ducked);

}  // namespace qb::commands
