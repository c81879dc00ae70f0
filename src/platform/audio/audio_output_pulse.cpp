/*
 * Finds the default output and plays sound that the caller renders on demand, through PulseAudio's
 * threaded main loop. The stream object owns its connection; whenever the server has room, the
 * loop's thread asks the caller to fill a buffer and writes it. Starting, draining and closing run
 * on other threads and share the stream with the callbacks under the loop lock. Draining ends the
 * rendering for good, so closing is what should follow it.
 */
#include <memory>
#include <vector>

#include "base/log.hpp"
#include "platform/audio/audio_output.hpp"
#include "platform/audio/libpulse.hpp"
#include "platform/audio/pulse_connection.hpp"

namespace qb {
namespace {

using pulse::Connection;
using pulse::LoopLock;
using pulse::StreamUnref;

// Device-sized buffering: the server asks for about 10 ms at a time.
constexpr pa_usec_t kRequestMicroseconds = 10'000;

// The config stays empty unless a sink is reported, which is how an output that cannot be found is
// told apart.
struct SinkQuery {
  const Connection* connection;
  std::optional<AudioOutputConfig> config;
  bool failed = false;
};

// Called with `eol` 0 for the sink and once more with another value at the end or on error. Only
// that last call signals, so the config is complete when the waiting thread reads it.
void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (eol < 0) query->failed = true;
  if (eol == 0 && info != nullptr && info->name != nullptr) {
    // The fields not named here keep their defaults: 32-bit float and a target latency of 30 ms.
    query->config = AudioOutputConfig{info->name, info->sample_spec.channels, info->sample_spec.rate};
  }
  if (eol != 0) query->connection->pulse().threaded_mainloop_signal(query->connection->loop(), 0);
}

class PulseOutputStream final : public AudioOutputStream {
 public:
  // `pulse_` is bound while the parameter still holds the connection, so it must stay declared
  // ahead of `connection_`.
  PulseOutputStream(std::unique_ptr<Connection> connection, AudioRenderCallback on_render, AudioErrorCallback on_error)
      : pulse_(connection->pulse()),
        connection_(std::move(connection)),
        stream_(nullptr, StreamUnref{&pulse_}),
        on_render_(std::move(on_render)),
        on_error_(std::move(on_error)) {}
  ~PulseOutputStream() override { close(); }

  Result<void> start(const AudioOutputConfig& config) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    // Refused before anything is created at the server, for instance when the rate or channel
    // count is still zero.
    if (pulse_.sample_spec_valid(&spec) == 0) return fail("the output's configuration is not valid");

    // Keeps the loop's thread from running callbacks while the stream is being set up; the wait
    // below gives the lock up for as long as it sleeps.
    LoopLock lock(*connection_);
    stream_.reset(pulse_.stream_new(connection_->context(), "Playback", &spec, nullptr));
    if (!stream_) return fail(connection_->error_text());
    pulse_.stream_set_state_callback(stream_.get(), on_state, this);
    pulse_.stream_set_write_callback(stream_.get(), on_write, this);
    // A stream that may not move ends when its output goes away; the next one opens the
    // default output of that moment. The timing flags keep its latency known while it plays.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    pa_buffer_attr buffering{};
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    // At 48000 Hz stereo, 30 ms is 1440 frames of 8 bytes, so 11520 bytes are kept queued.
    buffering.tlength =
        static_cast<std::uint32_t>(pulse_.usec_to_bytes(static_cast<pa_usec_t>(config.target_latency.count()), &spec));
    buffering.prebuf = static_cast<std::uint32_t>(-1);
    // By the same reckoning 10 ms is 480 frames, or 3840 bytes per request.
    buffering.minreq = static_cast<std::uint32_t>(pulse_.usec_to_bytes(kRequestMicroseconds, &spec));
    // Applies to recording only; -1 leaves it unset.
    buffering.fragsize = static_cast<std::uint32_t>(-1);
    // A null name lets the server pick its default output.
    const char* sink = config.sink.empty() ? nullptr : config.sink.c_str();
    if (pulse_.stream_connect_playback(stream_.get(), sink, &buffering, flags, nullptr, nullptr) < 0) {
      return fail(connection_->error_text());
    }
    // Signals also come for other reasons, so only the state read here decides whether to go on,
    // fail or wait again.
    for (;;) {
      const pa_stream_state_t state = pulse_.stream_get_state(stream_.get());
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return fail(connection_->error_text());
      pulse_.threaded_mainloop_wait(connection_->loop());
    }
    // Failures before this point are this method's return value; later ones go to the error
    // callback.
    started_ = true;
    return {};
  }

  // Must not run on the loop's thread, for example from the render callback: it would wait there
  // for a signal that only that thread can send. A stream that has already failed returns at once,
  // as it has nothing left to play.
  void drain() override {
    if (!connection_) return;
    LoopLock lock(*connection_);
    if (stream_ && PA_STREAM_IS_GOOD(pulse_.stream_get_state(stream_.get()))) {
      // Nothing more is written, so what is queued can run out.
      pulse_.stream_set_write_callback(stream_.get(), nullptr, nullptr);
      // The callback ignores whether the drain succeeded and signals either way, so the wait ends
      // in both cases. It gets the connection and not the stream object, since the loop is all it
      // needs.
      connection_->wait(pulse_.stream_drain(stream_.get(), [](pa_stream*, int, void* loop_owner) {
        const auto* connection = static_cast<const Connection*>(loop_owner);
        connection->pulse().threaded_mainloop_signal(connection->loop(), 0);
      }, connection_.get()));
    }
  }

  void close() override {
    if (!connection_) return;
    {
      // A block of its own, so the lock is free again before the loop is stopped.
      LoopLock lock(*connection_);
      closing_ = true;
      // There is no stream if start() failed before creating one.
      if (stream_) {
        // Detached before the disconnect, so that ending on purpose does not reach the error
        // callback.
        pulse_.stream_set_write_callback(stream_.get(), nullptr, nullptr);
        pulse_.stream_set_state_callback(stream_.get(), nullptr, nullptr);
        pulse_.stream_disconnect(stream_.get());
      }
    }
    connection_->stop();
    // Released while the connection it was created on still exists.
    stream_.reset();
    connection_.reset();
  }

 private:
  // The two flags are read and written under the loop lock, so they need no atomics. The signal at
  // the end is what wakes start().
  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseOutputStream*>(userdata);
    const pa_stream_state_t state = self->pulse_.stream_get_state(stream);
    if (self->started_ && !self->closing_ && !PA_STREAM_IS_GOOD(state)) {
      const std::string text = self->connection_->error_text();
      log::warn("audio", "Output stream ended: {}", text);
      self->on_error_(text);
    }
    self->pulse_.threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  // `bytes` is what the server wants now. A lent buffer may be smaller, hence the loop: if 3840
  // bytes are wanted and 2048 lent, the next pass asks for the remaining 1792.
  static void on_write(pa_stream* stream, std::size_t bytes, void* userdata) {
    auto* self = static_cast<PulseOutputStream*>(userdata);
    const std::chrono::microseconds latency = pulse::stream_latency(self->pulse_, stream);
    while (bytes >= sizeof(float)) {
      void* data = nullptr;
      // Goes in as the size wished for and comes back as the size lent.
      std::size_t size = bytes;
      if (self->pulse_.stream_begin_write(stream, &data, &size) < 0 || data == nullptr) {
        // This covers the whole remainder in one go, so there is nothing left to loop for.
        self->write_from_buffer(stream, bytes, latency);
        return;
      }
      // Cut to whole samples of 4 bytes, so the renderer is not handed part of one.
      size -= size % sizeof(float);
      self->on_render_({static_cast<float*>(data), size / sizeof(float)}, latency);
      // Memory lent by the server goes back through this call, so no function to free it is
      // passed.
      if (self->pulse_.stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= size;
    }
  }

  // When the server lends no buffer, render into one of our own.
  void write_from_buffer(pa_stream* stream, std::size_t bytes, std::chrono::microseconds latency) {
    // The vector keeps its capacity, so requests of a steady size do not allocate again.
    buffer_.resize(bytes / sizeof(float));
    on_render_(buffer_, latency);
    // Without a free function PulseAudio copies the data, so the buffer can be reused as soon as
    // this returns.
    pulse_.stream_write(stream, buffer_.data(), buffer_.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  }

  const Libpulse& pulse_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<pa_stream, StreamUnref> stream_;
  AudioRenderCallback on_render_;
  AudioErrorCallback on_error_;
  std::vector<float> buffer_;
  bool started_ = false;
  bool closing_ = false;
};

}  // namespace

Result<std::optional<AudioOutputConfig>> default_audio_output_config() {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).take_error();
  const Connection& server = **connection;
  struct ServerQuery {
    const Connection* connection;
    std::optional<std::string> sink;
  } names{&server, std::nullopt};
  // One lock spans both queries. The structs they fill live on this stack frame, which is why each
  // wait must finish before the function goes on.
  LoopLock lock(server);
  server.wait(server.pulse().context_get_server_info(
      server.context(),
      [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* query = static_cast<ServerQuery*>(userdata);
        // Copied, as the info does not outlive the callback.
        if (info != nullptr && info->default_sink_name != nullptr) query->sink = info->default_sink_name;
        query->connection->pulse().threaded_mainloop_signal(query->connection->loop(), 0);
      },
      &names));
  // No default output is an empty success and not an error.
  if (!names.sink) return std::optional<AudioOutputConfig>();
  SinkQuery sink{&server, std::nullopt};
  server.wait(server.pulse().context_get_sink_info_by_name(server.context(), names.sink->c_str(), collect_sink, &sink));
  return sink.config;
}

Result<std::unique_ptr<AudioOutputStream>> open_audio_output_stream(const AudioOutputConfig& config,
                                                                    AudioRenderCallback on_render,
                                                                    AudioErrorCallback on_error) {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).take_error();
  auto stream = std::make_unique<PulseOutputStream>(std::move(*connection), std::move(on_render), std::move(on_error));
  // If starting fails, the stream is destroyed on return, which closes its connection as well.
  // After success the caller's render function may run before this function returns.
  QB_TRY(stream->start(config));
  return std::unique_ptr<AudioOutputStream>(std::move(stream));
}

}  // namespace qb
