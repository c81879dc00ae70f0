#pragma once
// A ready connection to the sound server with its own event thread, shared by capture, speech
// output and the alert sounds. Opening gives up when the server does not become ready within 5
// seconds, so a server that accepts and never answers cannot block the caller for good.

#include <chrono>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/audio/libpulse.hpp"

namespace qb::pulse {

inline constexpr std::chrono::seconds kReadyLimit{5};
inline constexpr const char* kNotReady = "the sound server did not become ready within 5 seconds";

struct MainloopFree {
  const Libpulse* pulse;
  void operator()(pa_threaded_mainloop* loop) const { pulse->threaded_mainloop_free(loop); }
};
struct ContextUnref {
  const Libpulse* pulse;
  void operator()(pa_context* context) const {
    pulse->context_disconnect(context);
    pulse->context_unref(context);
  }
};
struct StreamUnref {
  const Libpulse* pulse;
  void operator()(pa_stream* stream) const { pulse->stream_unref(stream); }
};
struct OperationUnref {
  const Libpulse* pulse;
  void operator()(pa_operation* operation) const { pulse->operation_unref(operation); }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

class Connection;

// Holds the main loop's lock of a connection for one scope.
class LoopLock {
 public:
  explicit LoopLock(const Connection& connection);
  ~LoopLock();
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  const Connection& connection_;
};

// Members are declared so that the context goes before the loop that serves it; the thread
// stops first of all.
class Connection {
 public:
  // A ready connection named `client_name`; the server's text, or kNotReady, when there is none.
  static Result<std::unique_ptr<Connection>> open(const char* client_name = "Quorbital");

  explicit Connection(const Libpulse& pulse)
      : pulse_(&pulse), loop_(nullptr, MainloopFree{&pulse}), context_(nullptr, ContextUnref{&pulse}) {}
  ~Connection() { stop(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Ends the event thread; no callback of this connection runs afterwards.
  void stop();

  const Libpulse& pulse() const { return *pulse_; }
  pa_threaded_mainloop* loop() const { return loop_.get(); }
  pa_context* context() const { return context_.get(); }
  std::string error_text() const { return pulse_->strerror(pulse_->context_errno(context_.get())); }

  // Waits, under the loop lock, until the operation just started has finished.
  void wait(pa_operation* started) const;

 private:
  Result<void> wait_until_ready();

  const Libpulse* pulse_;
  std::unique_ptr<pa_threaded_mainloop, MainloopFree> loop_;
  std::unique_ptr<pa_context, ContextUnref> context_;
  bool running_ = false;
  bool timed_out_ = false;
};

// How far the stream is from the speakers or the microphone right now: for playback, the time
// until a frame written now is heard; for capture, how long ago the next frame to read was heard.
// 0 while the server has sent no timing yet. Call it under the loop lock (stream callbacks hold it).
std::chrono::microseconds stream_latency(const Libpulse& pulse, pa_stream* stream);

}  // namespace qb::pulse
