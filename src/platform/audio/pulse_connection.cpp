/*
 * Connects to PulseAudio and lets callers block on events that arrive on another thread.
 * Connection::open sets up the loop, the context and its callback before it starts the thread,
 * then waits for the ready state; callbacks signal the loop, and the waiting code wakes and checks
 * again. The loop's lock guards what both threads touch, so calls made while the thread runs need
 * a LoopLock.
 */
#include "platform/audio/pulse_connection.hpp"

#include <sys/time.h>

namespace qb::pulse {

LoopLock::LoopLock(const Connection& connection) : connection_(connection) {
  connection_.pulse().threaded_mainloop_lock(connection_.loop());
}
LoopLock::~LoopLock() { connection_.pulse().threaded_mainloop_unlock(connection_.loop()); }

Result<std::unique_ptr<Connection>> Connection::open(const char* client_name) {
  auto loaded = load_libpulse();
  if (!loaded) return std::move(loaded).take_error();
  const Libpulse& pulse = **loaded;
  auto connection = std::make_unique<Connection>(pulse);
  connection->loop_.reset(pulse.threaded_mainloop_new());
  if (!connection->loop_) return fail("the sound server's event loop could not be created");
  pa_mainloop_api* api = pulse.threaded_mainloop_get_api(connection->loop_.get());
  connection->context_.reset(pulse.context_new(api, client_name));
  if (!connection->context_) return fail("the sound server's context could not be created");
  // The callback keeps the Connection's address, which holds because the object stays put on the
  // heap while its unique_ptr moves.
  pulse.context_set_state_callback(
      connection->context(),
      [](pa_context*, void* self) {
        const auto* connection = static_cast<const Connection*>(self);
        connection->pulse().threaded_mainloop_signal(connection->loop(), 0);
      },
      connection.get());
  // No lock is needed yet, as the thread is not running. NOAUTOSPAWN keeps the client from
  // starting a server when none runs.
  if (pulse.context_connect(connection->context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return fail(connection->error_text());
  }
  if (pulse.threaded_mainloop_start(connection->loop_.get()) < 0) {
    return fail("the sound server's thread did not start");
  }
  connection->running_ = true;
  QB_TRY(connection->wait_until_ready());
  return connection;
}

Result<void> Connection::wait_until_ready() {
  // Released on return, before a failed open destroys the connection: stopping the thread with the
  // lock held would deadlock.
  LoopLock lock(*this);
  pa_mainloop_api* api = pulse_->threaded_mainloop_get_api(loop());
  // Time events of this loop run on the wall clock.
  timeval deadline{};
  gettimeofday(&deadline, nullptr);
  deadline.tv_sec += static_cast<time_t>(kReadyLimit.count());
  pa_time_event* limit = api->time_new(
      api, &deadline,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* connection = static_cast<Connection*>(self);
        connection->timed_out_ = true;
        connection->pulse().threaded_mainloop_signal(connection->loop(), 0);
      },
      this);
  Result<void> outcome;
  // A wake may come from a state change or from the deadline, so both are checked each time.
  // Waiting gives up the lock, which lets the callbacks run.
  for (;;) {
    const pa_context_state_t state = pulse_->context_get_state(context());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      outcome = fail(error_text());
      break;
    }
    if (timed_out_) {
      outcome = fail(kNotReady);
      break;
    }
    pulse_->threaded_mainloop_wait(loop());
  }
  if (limit != nullptr) api->time_free(limit);
  return outcome;
}

// Call it without the loop lock and not from a callback. The flag makes a second call do nothing,
// such as the destructor's after an explicit stop.
void Connection::stop() {
  if (running_) pulse_->threaded_mainloop_stop(loop_.get());
  running_ = false;
}

// Takes over the reference to the operation and drops it at the end; null returns at once. Nothing
// here signals the loop, so the operation's own callback has to.
void Connection::wait(pa_operation* started) const {
  Operation operation(started, OperationUnref{pulse_});
  while (operation && pulse_->operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
    pulse_->threaded_mainloop_wait(loop());
  }
}

std::chrono::microseconds stream_latency(const Libpulse& pulse, pa_stream* stream) {
  pa_usec_t latency = 0;
  int negative = 0;
  // A negative latency counts as 0 too, so callers never see a value below zero.
  if (pulse.stream_get_latency(stream, &latency, &negative) < 0 || negative != 0) return {};
  return std::chrono::microseconds(static_cast<std::int64_t>(latency));
}

}  // namespace qb::pulse
