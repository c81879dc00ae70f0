/*
 * Lists microphones, finds the default one and captures from a source through PulseAudio's
 * threaded main loop. The functions that talk to the server each open a connection; a query takes
 * the loop lock, starts an operation and waits until its callback signals. For capture the
 * connection moves into the stream object, whose callbacks run on the loop's thread and hand
 * samples to the caller. Closing has a fixed order: detach the callbacks and disconnect under the
 * lock, stop the loop, then release the stream before the connection.
 */
#include <memory>

#include "base/log.hpp"
#include "platform/audio/audio_input.hpp"
#include "platform/audio/libpulse.hpp"
#include "platform/audio/pulse_connection.hpp"

namespace qb {
namespace {

// How much sound the server should gather before handing it over.
constexpr pa_usec_t kFragmentMicroseconds = 20'000;

using pulse::Connection;
using pulse::LoopLock;
using pulse::StreamUnref;

// Handed to the callback by address, so it must stay in place until the wait is over.
struct SourceQuery {
  explicit SourceQuery(const Connection& source_connection) : connection(&source_connection) {}
  const Connection* connection;
  std::vector<AudioInputDevice> devices;
  bool failed = false;
  bool inputs_only = true;
  // Rate and channels are those of the source collected last, so they mean something only after a
  // query for a single source.
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

// Runs on the loop's thread, once per source with `eol` 0 and then once more with a positive value
// at the end or a negative one on error. Only the closing call needs to signal, so the waiting
// thread wakes to a complete list.
void collect_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<SourceQuery*>(userdata);
  if (eol < 0) query->failed = true;
  if (eol != 0 || info == nullptr) {
    query->connection->pulse().threaded_mainloop_signal(query->connection->loop(), 0);
    return;
  }
  if (query->inputs_only && info->monitor_of_sink != PA_INVALID_INDEX) return;
  // Strings cannot be built from null pointers, so a source lacking either text is passed over.
  if (info->description == nullptr || info->name == nullptr) return;
  query->devices.push_back(AudioInputDevice{info->description, info->name});
  query->rate = info->sample_spec.rate;
  query->channels = info->sample_spec.channels;
}

// Accepts the monitor of an output too, since a source asked for by name, such as the default one,
// may be a monitor. Success means at least one device was collected, which lets callers take the
// first without checking.
Result<SourceQuery> query_source(const Connection& connection, const std::string& source) {
  SourceQuery query(connection);
  query.inputs_only = false;
  LoopLock lock(connection);
  connection.wait(
      connection.pulse().context_get_source_info_by_name(connection.context(), source.c_str(), collect_source, &query));
  if (query.failed || query.devices.empty()) return fail(connection.error_text());
  return query;
}

class PulseInputStream final : public AudioInputStream {
 public:
  // Members initialise in the order they are declared: `pulse_` has to come before `connection_`,
  // because it is read from the connection before that is moved away.
  PulseInputStream(std::unique_ptr<Connection> connection, AudioDataCallback on_data, AudioErrorCallback on_error)
      : pulse_(connection->pulse()),
        connection_(std::move(connection)),
        stream_(nullptr, StreamUnref{&pulse_}),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}
  // Closing twice is harmless: the second call finds no connection and returns.
  ~PulseInputStream() override { close(); }

  Result<void> start(const AudioInputDevice& device, const AudioInputConfig& config) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    // A rate or channel count of zero, as in a default-constructed config, is turned down here.
    if (pulse_.sample_spec_valid(&spec) == 0) return fail("the microphone's configuration is not valid");

    // Held until the stream is ready, except while waiting, so no state change can slip in between
    // reading the state and starting to wait.
    LoopLock lock(*connection_);
    stream_.reset(pulse_.stream_new(connection_->context(), "Dictation", &spec, nullptr));
    if (!stream_) return fail(connection_->error_text());
    pulse_.stream_set_state_callback(stream_.get(), on_state, this);
    pulse_.stream_set_read_callback(stream_.get(), on_read, this);
    // A stream that may not move ends when its source goes away, instead of silently following
    // the server to another microphone.
    // The timing flags keep its latency known while it captures.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    // Short fragments: the server's default holds up to two seconds back, which a stop would lose.
    pa_buffer_attr buffering{};
    // The value -1 leaves the choice to the server. For recording only `maxlength` and `fragsize`
    // count.
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.tlength = static_cast<std::uint32_t>(-1);
    buffering.prebuf = static_cast<std::uint32_t>(-1);
    buffering.minreq = static_cast<std::uint32_t>(-1);
    // At 48000 Hz mono, 20 ms is 960 samples of 4 bytes, so 3840 bytes.
    buffering.fragsize = static_cast<std::uint32_t>(pulse_.usec_to_bytes(kFragmentMicroseconds, &spec));
    if (pulse_.stream_connect_record(stream_.get(), device.source.c_str(), &buffering, flags) < 0) {
      return fail(connection_->error_text());
    }
    // A wait can end for any signal on this loop, so the state is read again each time round.
    for (;;) {
      const pa_stream_state_t state = pulse_.stream_get_state(stream_.get());
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return fail(connection_->error_text());
      pulse_.threaded_mainloop_wait(connection_->loop());
    }
    // Set under the lock. Until then a failure is returned by this method and not also reported
    // through the error callback.
    started_ = true;
    return {};
  }

  void close() override {
    if (!connection_) return;
    {
      // The lock lasts only for this block, because PulseAudio's threaded loop must not be stopped
      // while its lock is held.
      LoopLock lock(*connection_);
      closing_ = true;
      if (stream_) {
        // With the callbacks detached first, the disconnect below is not reported as a stream
        // failure.
        pulse_.stream_set_read_callback(stream_.get(), nullptr, nullptr);
        pulse_.stream_set_state_callback(stream_.get(), nullptr, nullptr);
        pulse_.stream_disconnect(stream_.get());
      }
    }
    connection_->stop();
    // The stream belongs to the connection's context and is released through its library, so it
    // has to go first.
    stream_.reset();
    connection_.reset();
  }

 private:
  // Runs with the loop lock held, which is what guards `started_` and `closing_`. It signals on
  // each change, good or bad, because start() waits for either.
  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const pa_stream_state_t state = self->pulse_.stream_get_state(stream);
    if (self->started_ && !self->closing_ && !PA_STREAM_IS_GOOD(state)) {
      const std::string text = self->connection_->error_text();
      log::warn("audio", "Microphone stream ended: {}", text);
      self->on_error_(text);
    }
    self->pulse_.threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_read(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (self->pulse_.stream_readable_size(stream) > 0) {
      // Taken for each fragment before it is dropped, while its first frame is still the read
      // position.
      const std::chrono::microseconds latency = pulse::stream_latency(self->pulse_, stream);
      if (self->pulse_.stream_peek(stream, &data, &bytes) < 0) {
        self->on_error_(self->connection_->error_text());
        return;
      }
      // Zero bytes means the buffer is empty, and then there is nothing to drop.
      if (bytes == 0) return;
      // A hole in the buffer (no data) is skipped; anything else is whole float samples.
      if (data != nullptr) self->on_data_({static_cast<const float*>(data), bytes / sizeof(float)}, latency);
      // Holes must be dropped too, or the next peek would return the same one again. The samples
      // lie in PulseAudio's own memory, so a receiver that keeps them has to copy them before
      // this.
      self->pulse_.stream_drop(stream);
    }
  }

  const Libpulse& pulse_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<pa_stream, StreamUnref> stream_;
  AudioDataCallback on_data_;
  AudioErrorCallback on_error_;
  bool started_ = false;
  bool closing_ = false;
};

}  // namespace

std::string_view to_string(AudioSampleFormat format) {
  switch (format) {
    case AudioSampleFormat::f32: return "F32";
    case AudioSampleFormat::i16: return "I16";
    case AudioSampleFormat::u16: return "U16";
  }
  return "unknown";
}

Result<std::vector<AudioInputDevice>> list_audio_input_devices() {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).take_error();
  SourceQuery query(**connection);
  // Declared after the connection, so it is unlocked before the connection is destroyed.
  LoopLock lock(**connection);
  (*connection)->wait(
      (*connection)->pulse().context_get_source_info_list((*connection)->context(), collect_source, &query));
  // Finding no inputs is a success with an empty list, unlike in query_source().
  if (query.failed) return fail((*connection)->error_text());
  return std::move(query.devices);
}

std::optional<AudioInputDevice> default_audio_input_device() {
  auto connection = Connection::open();
  if (!connection) return std::nullopt;
  struct ServerQuery {
    const Connection* connection;
    std::optional<std::string> source;
  } server{connection->get(), std::nullopt};
  {
    // Released at the end of this block, as query_source() takes the lock itself.
    LoopLock lock(**connection);
    (*connection)->wait((*connection)->pulse().context_get_server_info(
        (*connection)->context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
          auto* query = static_cast<ServerQuery*>(userdata);
          // Copied because the server info is valid only during the callback. The signal below is
          // sent even without info, otherwise the wait would not end.
          if (info != nullptr && info->default_source_name != nullptr) query->source = info->default_source_name;
          query->connection->pulse().threaded_mainloop_signal(query->connection->loop(), 0);
        },
        &server));
  }
  if (!server.source) return std::nullopt;
  auto source = query_source(**connection, *server.source);
  if (!source) return std::nullopt;
  return std::move(source->devices.front());
}

// The format is 32-bit float whatever the source uses natively, matching what the stream asks for.
Result<AudioInputConfig> default_audio_input_config(const AudioInputDevice& device) {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).take_error();
  auto source = query_source(**connection, device.source);
  if (!source) return std::move(source).take_error();
  return AudioInputConfig{source->channels, source->rate, AudioSampleFormat::f32};
}

Result<std::unique_ptr<AudioInputStream>> open_audio_input_stream(const AudioInputDevice& device,
                                                                  const AudioInputConfig& config,
                                                                  AudioDataCallback on_data,
                                                                  AudioErrorCallback on_error) {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).take_error();
  // From here the stream owns the connection, so a failed start closes both on return. Samples can
  // reach `on_data` before the caller has received the stream.
  auto stream = std::make_unique<PulseInputStream>(std::move(*connection), std::move(on_data), std::move(on_error));
  QB_TRY(stream->start(device, config));
  return std::unique_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace qb
