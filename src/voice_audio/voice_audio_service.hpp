#pragma once
// The single voice object shared by every voice command. It starts with nothing open: no
// device, no model, no thread. Recording, monitoring and speech slots join it with their features.

#include <atomic>
#include <memory>

#include "platform/result.hpp"

namespace qb {

class VoiceAudioService {
 public:
  VoiceAudioService();

  // The speech output lowers its gain while this is set. Stored and loaded without ordering.
  void set_speech_ducked(bool ducked) { ducked_->store(ducked, std::memory_order_relaxed); }
  bool speech_ducked() const { return ducked_->load(std::memory_order_relaxed); }
  // Shared with the speech outputs that read it, so it outlives any one of them.
  std::shared_ptr<std::atomic<bool>> ducked_flag() const { return ducked_; }

  // Stops whatever voice work is running; the first failure is answered. Called at exit.
  Result<void> shutdown();

 private:
  std::shared_ptr<std::atomic<bool>> ducked_;
};

}  // namespace qb
