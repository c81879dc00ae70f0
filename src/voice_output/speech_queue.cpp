/*
 * Speaks queued text chunks one after another on a background thread and reports how each chunk it
 * takes ended. enqueue_chunk() puts a chunk into the shared control, waiting while the queue is
 * full; the queue thread takes it out, has a worker for its voice synthesize it and passes the
 * audio to the output. A follower thread per playing segment then waits for its outcome and sends
 * the event, so the queue thread can already prepare the next chunk. The control's mutex and
 * condition variable link callers and queue thread, and setting `stopped` ends the loop.
 */
#include "voice_output/speech_queue.hpp"

#include <chrono>

#include "voice_output/tts_worker.hpp"

namespace qb::voice_output {
namespace {

using namespace std::chrono_literals;

// Also the pace of the idle checks while the output is open.
constexpr auto kIdleWait = 500ms;

// A follower thread and whether it has sent its event.
struct Follower {
  NamedThread thread;
  // Shared with the running thread, because the Follower itself moves when the vector grows or is
  // compacted.
  std::shared_ptr<std::atomic<bool>> done;
};

// The output, worker and follower list are used by the queue thread alone and need no lock;
// followers touch only the control, their receiver and their `done` flag.
class QueueThread {
 public:
  explicit QueueThread(std::shared_ptr<SpeechQueueControl> control)
      : control_(std::move(control)), output_(control_->ducked, control_->echo) {}

  void run() {
    while (auto chunk = next_chunk()) speak(std::move(*chunk));
    // Segments still playing end as cancelled; their followers report it and are joined.
    output_.close();
    if (worker_) static_cast<void>(TtsWorker::shutdown(std::move(*worker_)));
    // Must come after the output is closed: a follower waits in receive() until its segment's
    // outcome is sent, and the close sends those still due.
    for (Follower& follower : followers_) follower.thread.join();
  }

 private:
  // The oldest chunk; nothing once the queue is stopped.
  std::optional<QueuedSpeechChunk> next_chunk() {
    std::unique_lock lock(control_->mutex);
    for (;;) {
      // Looked at before the chunks, so a stop leaves waiting chunks unspoken in the queue.
      if (control_->state.stopped) return std::nullopt;
      if (!control_->state.chunks.empty()) break;
      if (output_.is_open()) {
        // Closing a stream and joining threads can take time, and holding the lock would block
        // enqueue_chunk() meanwhile.
        lock.unlock();
        output_.close_when_idle();
        join_finished_followers();
        lock.lock();
        // A notification sent while the lock was free would be missed, and the new chunk would
        // wait for up to 500 ms.
        if (control_->state.stopped || !control_->state.chunks.empty()) continue;
      }
      control_->changed.wait_for(lock, kIdleWait);
    }
    QueuedSpeechChunk chunk = std::move(control_->state.chunks.front());
    control_->state.chunks.pop_front();
    // Wakes callers waiting in enqueue_chunk() for a free place.
    control_->changed.notify_all();
    return chunk;
  }

  // Every path through here or follow() sends one event for the chunk, either directly or from the
  // follower thread.
  void speak(QueuedSpeechChunk chunk) {
    if (is_cancelled(chunk.token)) return control_->send(chunk.message_id, "cancelled");
    auto* worker = worker_for(chunk.paths);
    if (worker == nullptr) return control_->send(chunk.message_id, "error", start_error_);
    auto audio = worker->synthesize(chunk.text, chunk.speed);
    if (!audio) {
      // A worker that failed is not used again; the next chunk starts a new one.
      static_cast<void>(TtsWorker::shutdown(std::move(*worker_)));
      worker_.reset();
      return control_->send(chunk.message_id, "error", audio.error());
    }
    // Keeps at most one finished chunk ahead of the sound: with A playing and B queued, C is
    // already synthesized but is queued only when A ends. The wait also returns on cancellation,
    // hence the second check of the token.
    output_.wait_until_at_most(1, chunk.token);
    if (is_cancelled(chunk.token)) return control_->send(chunk.message_id, "cancelled");
    auto outcome = output_.play(audio->samples, audio->sample_rate, chunk.token);
    if (!outcome) return control_->send(chunk.message_id, "error", outcome.error());
    follow(std::move(outcome).value(), chunk.message_id);
    join_finished_followers();
  }

  // The worker for the chunk's voice, started afresh when the voice changed; null when it
  // could not start (the sentence is kept for the chunk's event).
  TtsWorker* worker_for(const voice_models::VoiceModelPaths& paths) {
    const std::string key = paths.voice_key();
    if (worker_ && same_voice_key(worker_->voice_key(), key)) return &*worker_;
    if (worker_) static_cast<void>(TtsWorker::shutdown(std::move(*worker_)));
    // Moving out of an optional leaves it engaged, so without the reset a failed start would leave
    // a used-up worker to be picked for the next chunk.
    worker_.reset();
    auto started = TtsWorker::start(paths);
    if (!started) {
      start_error_ = started.error();
      return nullptr;
    }
    worker_.emplace(std::move(started).value());
    return &*worker_;
  }

  void follow(Receiver<PlayOutcome> outcome, const std::string& message_id) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto receiver = std::make_shared<Receiver<PlayOutcome>>(std::move(outcome));
    auto thread = spawn_named_thread("quorbital-local-audio-playback", [control = control_, receiver, message_id, done] {
      const auto received = receiver->receive();
      // A channel that ends without an outcome counts as cancelled.
      if (!received || received->status == PlayStatus::cancelled) {
        control->send(message_id, "cancelled");
      } else if (received->status == PlayStatus::completed) {
        control->send(message_id, "completed");
      } else {
        control->send(message_id, "error", received->message);
      }
      // The thread's last step, so a join after seeing the flag is short.
      done->store(true, std::memory_order_release);
    });
    if (!thread) return control_->send(message_id, "error", std::string("Unable to follow local audio playback."));
    followers_.push_back(Follower{std::move(thread).value(), std::move(done)});
  }

  void join_finished_followers() {
    // erase_if calls the predicate exactly once for each element, so no thread is joined twice.
    std::erase_if(followers_, [](Follower& follower) {
      if (!follower.done->load(std::memory_order_acquire)) return false;
      follower.thread.join();
      return true;
    });
  }

  std::shared_ptr<SpeechQueueControl> control_;
  SpeechOutput output_;
  std::optional<TtsWorker> worker_;
  std::optional<std::string> start_error_;
  std::vector<Follower> followers_;
};

}  // namespace

bool SpeechQueueState::enqueue(QueuedSpeechChunk chunk) {
  if (chunks.size() >= kMaxQueuedChunks) return false;
  chunks.push_back(std::move(chunk));
  return true;
}

// Hands the removed chunks back so that the caller can still report them, for example through
// cancel_all().
std::vector<QueuedSpeechChunk> SpeechQueueState::clear() {
  std::vector<QueuedSpeechChunk> removed(std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()));
  chunks.clear();
  return removed;
}

nlohmann::ordered_json speech_queue_event(const std::string& message_id, std::string_view status,
                                          const std::optional<std::string>& error) {
  nlohmann::ordered_json event;
  event["messageId"] = message_id;
  event["status"] = status;
  event["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  return event;
}

void SpeechQueueControl::cancel_all(const std::vector<QueuedSpeechChunk>& chunks) const {
  for (const auto& chunk : chunks) send(chunk.message_id, "cancelled");
}

Result<SpeechQueue> start_speech_queue(SpeechEventSink sink, std::shared_ptr<std::atomic<bool>> ducked,
                                       std::shared_ptr<EchoReference> echo) {
  auto control = std::make_shared<SpeechQueueControl>(std::move(sink), std::move(ducked), std::move(echo));
  auto thread = spawn_named_thread("quorbital-local-tts-queue", [control] { run_speech_queue(control); });
  if (!thread) return fail("Unable to start the local speech queue.");
  return SpeechQueue{std::move(control), std::move(thread).value()};
}

Result<void> enqueue_chunk(SpeechQueueControl& control, QueuedSpeechChunk chunk) {
  std::unique_lock lock(control.mutex);
  // There is no timeout, so whoever stops the queue or sets the token must also notify `changed`,
  // or the caller sleeps until some other notification.
  control.changed.wait(lock, [&] {
    return control.state.chunks.size() < kMaxQueuedChunks || control.state.stopped || is_cancelled(chunk.token);
  });
  if (control.state.stopped || is_cancelled(chunk.token)) return fail(kQueueCancelled);
  if (!control.state.enqueue(std::move(chunk))) return fail("The local speech queue is full.");
  // Waiting callers and the queue thread share this condition variable; waking just one could pick
  // another caller and leave the chunk until the queue thread's wait runs out.
  control.changed.notify_all();
  return {};
}

void run_speech_queue(const std::shared_ptr<SpeechQueueControl>& control) { QueueThread(control).run(); }

}  // namespace qb::voice_output
