/*
 * Runs one microphone capture from choosing the device to closing the stream. Each setup step that
 * fails sends its sentence on `ready` and ends the thread; success sends the sample rate instead,
 * so the starter gets one answer either way. From then on the stream's callbacks fill the shared
 * cells while this thread only waits for a command.
 */
#include "voice_audio/audio_capture.hpp"

#include <fmt/format.h>

#include "voice_audio/recorded_audio.hpp"

namespace qb {

Result<AudioInputDevice> resolve_input_device(const std::optional<std::string>& device_name) {
  // An empty name counts as no name and selects the default device.
  if (!device_name || device_name->empty()) {
    auto device = default_audio_input_device();
    if (!device) return fail("No microphone is available. Connect or enable a microphone and try again.");
    return std::move(*device);
  }
  auto devices = list_audio_input_devices();
  if (!devices) return fail(fmt::format("Unable to list microphone input devices: {}", devices.error()));
  for (auto& device : *devices) {
    if (device.name == *device_name) return std::move(device);
  }
  return fail(fmt::format(
      "The selected microphone ({}) is unavailable. Choose another input device in Audio settings.", *device_name));
}

void run_audio_capture(Receiver<AudioCaptureCommand> commands, Sender<ReadyReply> ready,
                       std::optional<std::string> device_name, std::shared_ptr<CapturedSamples> samples,
                       std::shared_ptr<CaptureError> error) {
  auto device = resolve_input_device(device_name);
  if (!device) {
    ready.send(device.error());
    return;
  }
  auto config = default_audio_input_config(*device);
  if (!config) {
    ready.send(fmt::format("Unable to access the microphone. Check system microphone permission: {}", config.error()));
    return;
  }
  // The sound server converts every device format to 32-bit float for us.
  if (config->format != AudioSampleFormat::f32) {
    ready.send(fmt::format("The microphone's audio format is not supported: {}.", to_string(config->format)));
    return;
  }
  const unsigned channels = config->channels;
  // The limit does not include the channel count: at 48000 Hz it is 48000 times the seconds, for
  // mono and stereo alike.
  const std::size_t limit = static_cast<std::size_t>(kCaptureLimitSeconds) * config->sample_rate;
  auto stream = open_audio_input_stream(
      *device, *config,
      [samples, channels, limit](std::span<const float> interleaved, std::chrono::microseconds) {
        auto stored = samples->lock();
        // A block whose lock fails is dropped; the stream goes on.
        if (!stored) return;
        append_frame_means(interleaved, channels, limit, *stored);
      },
      [error](const std::string& text) {
        auto cell = error->lock();
        // A later error replaces an earlier one.
        if (cell) *cell = text;
      });
  if (!stream) {
    ready.send(fmt::format("Unable to start microphone capture. Check system microphone permission: {}",
                           stream.error()));
    return;
  }
  // Without a receiver for the answer the capture is not kept running.
  if (!ready.send(config->sample_rate)) return;
  // Blocks until a command comes or the channel closes; both lead to the close below, and the
  // acknowledgement follows it so that its receiver can rely on a closed stream.
  auto command = commands.receive();
  (*stream)->close();
  if (command && command->acknowledge) command->acknowledge->send(Acknowledged{});
}

}  // namespace qb
