#include "voice_audio/voice_audio_service.hpp"

namespace qb {

VoiceAudioService::VoiceAudioService() : ducked_(std::make_shared<std::atomic<bool>>(false)) {}

Result<void> VoiceAudioService::shutdown() { return {}; }

}  // namespace qb
