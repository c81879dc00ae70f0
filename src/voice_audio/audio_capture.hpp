#pragma once
// The capture thread of a push-to-talk recording and the choice of its microphone.

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/audio/audio_input.hpp"
#include "voice_audio/audio_recording.hpp"

namespace qb {

// The named microphone (exact name, no fallback), or the system default when no name is given.
Result<AudioInputDevice> resolve_input_device(const std::optional<std::string>& device_name);

// Body of the capture thread: opens the device, answers `ready` with its rate (or the sentence why
// not), then captures into `samples` until a command or the closing of `commands` ends it.
void run_audio_capture(Receiver<AudioCaptureCommand> commands, Sender<ReadyReply> ready,
                       std::optional<std::string> device_name, std::shared_ptr<CapturedSamples> samples,
                       std::shared_ptr<CaptureError> error);

}  // namespace qb
