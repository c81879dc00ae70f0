#include "voice_audio/voice_audio_service.hpp"

namespace qb {

VoiceAudioService::VoiceAudioService()
    : ducked_(std::make_shared<std::atomic<bool>>(false)), echo_reference_(std::make_shared<EchoReference>()) {}

nlohmann::json to_json(const std::vector<VoiceInputDevice>& devices) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& device : devices) list.push_back({{"name", device.name}, {"isDefault", device.is_default}});
  return list;
}

Result<void> VoiceAudioService::shutdown() { return {}; }

}  // namespace qb
