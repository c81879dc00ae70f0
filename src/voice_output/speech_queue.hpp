#pragma once
// The speech queue: chunks of an answer, spoken in order by one thread,
// "quorbital-local-tts-queue", with a synthesis worker of its own and the streaming output. The
// next chunk is synthesized while the current one plays. One follower thread per played chunk,
// "quorbital-local-audio-playback", waits for its outcome and reports it. Every accepted chunk
// gets exactly one event: "completed", "cancelled" or "error".

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/threads.hpp"
#include "voice_audio/cancel_token.hpp"
#include "voice_audio/echo_reference.hpp"
#include "voice_models/model_store.hpp"
#include "voice_output/speech_output.hpp"

namespace qb::voice_output {

inline constexpr std::size_t kMaxQueuedChunks = 8;
inline constexpr const char* kSpeechQueueEvent = "voice-speech-queue-event";
inline constexpr const char* kQueueCancelled = "The local speech queue was cancelled.";

struct QueuedSpeechChunk {
  voice_models::VoiceModelPaths paths;
  std::string text;
  std::string message_id;
  CancelToken token;
  float speed;
};

struct SpeechQueueState {
  std::deque<QueuedSpeechChunk> chunks;
  bool stopped = false;

  // Appends when fewer than 8 are queued.
  bool enqueue(QueuedSpeechChunk chunk);
  // Every chunk, oldest first; the queue is empty afterwards.
  std::vector<QueuedSpeechChunk> clear();
};

// {messageId, status, error}: error is the sentence for "error", null otherwise.
nlohmann::ordered_json speech_queue_event(const std::string& message_id, std::string_view status,
                                          const std::optional<std::string>& error);

// Sends one chunk's event to the windows.
using SpeechEventSink = std::function<void(const nlohmann::ordered_json& event)>;

struct SpeechQueueControl {
  SpeechQueueControl(SpeechEventSink sink, std::shared_ptr<std::atomic<bool>> ducked_flag,
                     std::shared_ptr<EchoReference> echo_reference)
      : emit(std::move(sink)), ducked(std::move(ducked_flag)), echo(std::move(echo_reference)) {}

  void send(const std::string& message_id, std::string_view status, const std::optional<std::string>& error = {}) const {
    emit(speech_queue_event(message_id, status, error));
  }
  // Sends "cancelled" for each chunk, in order.
  void cancel_all(const std::vector<QueuedSpeechChunk>& chunks) const;

  SpeechEventSink emit;
  std::shared_ptr<std::atomic<bool>> ducked;
  std::shared_ptr<EchoReference> echo;
  std::mutex mutex;
  // Signalled when a chunk is added or taken, and when the queue is cleared or stopped.
  std::condition_variable changed;
  SpeechQueueState state;
};

struct SpeechQueue {
  std::shared_ptr<SpeechQueueControl> control;
  NamedThread thread;
};

// Starts the queue thread on a new, empty control.
Result<SpeechQueue> start_speech_queue(SpeechEventSink sink, std::shared_ptr<std::atomic<bool>> ducked,
                                       std::shared_ptr<EchoReference> echo);

// Waits for room and appends the chunk; kQueueCancelled when the queue stops or the token is set
// meanwhile.
Result<void> enqueue_chunk(SpeechQueueControl& control, QueuedSpeechChunk chunk);

// The queue thread's body.
void run_speech_queue(const std::shared_ptr<SpeechQueueControl>& control);

}  // namespace qb::voice_output
