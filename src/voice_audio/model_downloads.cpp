// The voice object's part in model downloads: stopping speech before a voice is replaced, one
// cancel flag per running download key, and cancelling.

#include <atomic>

#include "voice_audio/voice_audio_service.hpp"

namespace qb {

namespace {

// An id counts when the table knows it either as a synthesis model or as a voice. Downloads of
// other ids leave speech running.
bool is_synthesis_model(const voice_models::VoiceModelTable& table, std::string_view model_id) {
  return table.tts_definition(model_id) != nullptr || table.voice_by_id(model_id) != nullptr;
}

}  // namespace

Result<void> VoiceAudioService::download_model(const std::filesystem::path& root, const std::string& model_id,
                                               AppHandle& app) {
  const voice_models::VoiceModelTable& table = models();
  if (is_synthesis_model(table, model_id)) {
    QB_TRY(stop_speech_queue());
    QB_TRY(stop_tts_worker());
  }

  const std::string key = voice_models::download_key(table, model_id);
  const CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
  {
    // The lookup and the insertion share one lock, so two calls with the same key cannot both
    // pass. The lock is released before the fetch, which blocks; held longer, it would make a
    // cancel wait for the download to end.
    auto flags = download_cancel_flags_.lock();
    if (!flags) return std::move(flags).take_error();
    if (flags->contains(key)) return fail("This local voice model is already downloading.");
    flags->emplace(key, cancel);
  }
  auto installed = voice_models::fetch_and_install_model(table, root, model_id, app, *cancel, download_trust_);
  // Reached after success and failure alike, so the key becomes free for another attempt. Only an
  // entry holding this call's own token is erased, and a lock that fails here does not change the
  // answer.
  if (auto flags = download_cancel_flags_.lock()) {
    auto entry = flags->find(key);
    if (entry != flags->end() && entry->second == cancel) flags->erase(entry);
  }
  return installed;
}

// Only sets the flag. The entry stays until `download_model` returns, so a new download of the
// same key is refused until the old one has wound down.
Result<void> VoiceAudioService::cancel_model_download(std::string_view model_id) {
  auto flags = download_cancel_flags_.lock();
  if (!flags) return std::move(flags).take_error();
  auto entry = flags->find(voice_models::download_key(models(), model_id));
  if (entry == flags->end()) return fail("No download is active for that local voice model.");
  entry->second->store(true);
  return {};
}

void VoiceAudioService::cancel_all_model_downloads() {
  auto flags = download_cancel_flags_.lock();
  if (!flags) return;
  for (auto& [key, flag] : *flags) flag->store(true, std::memory_order_release);
}

}  // namespace qb
