/*
 * Sets up the shared voice object and takes it down again. The constructor settles the catalog and
 * creates the ducking flag and echo reference that speech playback is later handed; `shutdown`
 * flags downloads, then ends the turn, the speech queue and the synthesis worker in that order.
 */
#include "voice_audio/voice_audio_service.hpp"

#include <utility>

namespace qb {

namespace {

std::shared_ptr<const voice_models::VoiceModelTable> builtin_models() {
  // The aliasing constructor with an empty owner gives a pointer that never deletes the built-in
  // table, which this code only borrows.
  return std::shared_ptr<const voice_models::VoiceModelTable>(std::shared_ptr<void>(),
                                                              &voice_models::builtin_voice_models());
}

}  // namespace

VoiceAudioService::VoiceAudioService(VoiceServiceOptions options)
    : models_(options.models ? std::move(options.models) : builtin_models()),
      download_trust_(std::move(options.download_trust)),
      echo_cancellation_(options.echo_cancellation),
      cancel_transcription_step_(std::move(options.cancel_transcription_step)),
      ducked_(std::make_shared<std::atomic<bool>>(false)), echo_reference_(std::make_shared<EchoReference>()) {}

nlohmann::ordered_json to_json(const std::vector<VoiceInputDevice>& devices) {
  // Created as an array so that no devices gives `[]` rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& device : devices) {
    nlohmann::ordered_json item;
    item["name"] = device.name;
    item["isDefault"] = device.is_default;
    list.push_back(std::move(item));
  }
  return list;
}

Result<void> VoiceAudioService::stop_tts_worker() {
  std::optional<voice_output::TtsWorker> worker;
  {
    // `synthesize_one_shot` holds this lock while it works, so this waits for a synthesis under
    // way.
    auto slot = tts_worker_.lock();
    if (!slot) return std::move(slot).take_error();
    worker = std::exchange(*slot, std::nullopt);
  }
  if (!worker) return {};
  return voice_output::TtsWorker::shutdown(std::move(*worker));
}

Result<void> VoiceAudioService::shutdown() {
  cancel_all_model_downloads();
  // All results are collected before the first is checked, so a failed step does not skip the
  // later ones.
  auto turn = cancel_turn();
  auto queue = stop_speech_queue();
  auto worker = stop_tts_worker();
  if (!turn) return turn;
  if (!queue) return queue;
  return worker;
}

}  // namespace qb
