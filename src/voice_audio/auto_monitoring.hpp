#pragma once
// A running hands-free monitor as the voice object holds it: the channel to its thread
// "quorbital-local-auto-stt", the flag that stops it (and cancels its recognition), the flag the
// thread clears when its loop ends, the thread and the monitor's id.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/threads.hpp"
#include "platform/shell/app_handle.hpp"
#include "voice_audio/channel.hpp"
#include "voice_audio/echo_reference.hpp"
#include "voice_endpointing/endpointing.hpp"
#include "voice_language/language_code.hpp"

namespace qb {

inline constexpr std::string_view kMonitorLogTarget = "voice_monitor";
inline constexpr std::string_view kAutoSpeechStateEvent = "voice-auto-speech-state";
inline constexpr std::string_view kAutoTranscriptEvent = "voice-auto-transcript";
inline constexpr const char* kMonitorStateUnavailable = "The automatic microphone state is unavailable.";
inline constexpr const char* kMonitorStoppedUnexpectedly = "The automatic speech recognition worker stopped unexpectedly.";

enum class AutoCaptureCommand { pause, resume, stop };

struct AutoMonitoring {
  Sender<AutoCaptureCommand> commands;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> running;
  NamedThread thread;
  std::uint64_t monitor_id;
};

// What the monitor thread starts with.
struct AutoMonitorSetup {
  std::filesystem::path model;
  voice_language::SpeechLanguageSetup languages;
  voice_endpointing::Endpointing endpointing;
  std::optional<std::filesystem::path> speech_detector;
  std::optional<std::string> forced_language;
  std::optional<std::string> vocabulary;
  std::optional<std::string> input_device_name;
  std::shared_ptr<EchoReference> echo_reference;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> running;
  std::uint64_t monitor_id;
  bool echo_cancellation = true;
};

// The thread's start-up answer: success, or the sentence why it could not listen.
using AutoMonitorReply = std::optional<std::string>;

// Body of the monitor thread: starts up, answers `reply`, then listens until stopped.
void run_auto_monitoring(AppHandle& app, Receiver<AutoCaptureCommand> commands, Sender<AutoMonitorReply> reply,
                         AutoMonitorSetup setup);

}  // namespace qb
