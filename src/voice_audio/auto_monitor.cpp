// The hands-free monitor thread: one microphone stream through the echo stage into the capture
// buffer, partial transcripts while an utterance runs, a final one when it ends, and the states
// in between, as events to every window.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/audio/audio_input.hpp"
#include "voice_audio/audio_capture.hpp"
#include "voice_audio/auto_capture_buffer.hpp"
#include "voice_audio/auto_echo.hpp"
#include "voice_audio/auto_monitoring.hpp"
#include "voice_audio/recorded_audio.hpp"
#include "voice_language/language_tracking.hpp"
#include "voice_recognition/recognition.hpp"
#include "voice_recognition/whisper_model.hpp"
#include "voice_vad/silero_gate.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest one round of `listen` waits for a command. Speech starts, ended utterances and
// stream errors are looked at between waits, so this also bounds how late an idle monitor notices
// them.
constexpr auto kCommandPoll = 100ms;
constexpr std::uint64_t kPartialPauseMs = 450;
constexpr auto kPartialInterval = 1500ms;
// Caps the cost of a partial pass on a long utterance; the final pass gets the whole of it.
constexpr std::uint64_t kPartialWindowSeconds = 25;
constexpr std::uint64_t kDetectionOffsetMs = 500;
constexpr const char* kNoSpeech = "No speech was recognized. Try speaking closer to the microphone.";

// JSON null stands for a state or an error that belongs to the monitor and not to one utterance.
nlohmann::ordered_json utterance_json(std::optional<std::uint64_t> utterance) {
  return utterance ? nlohmann::ordered_json(*utterance) : nlohmann::ordered_json(nullptr);
}

void emit_auto_speech_state(AppHandle& app, std::uint64_t monitor, std::optional<std::uint64_t> utterance,
                            std::string_view state) {
  nlohmann::ordered_json payload;
  payload["monitorId"] = monitor;
  payload["utteranceId"] = utterance_json(utterance);
  payload["state"] = state;
  app.emit(kAutoSpeechStateEvent, payload);
}

void emit_auto_transcript(AppHandle& app, std::uint64_t monitor, std::optional<std::uint64_t> utterance,
                          const std::string& text, bool is_final, const std::optional<std::string>& error,
                          const std::optional<std::string>& language) {
  nlohmann::ordered_json payload;
  payload["monitorId"] = monitor;
  payload["utteranceId"] = utterance_json(utterance);
  payload["text"] = text;
  payload["isFinal"] = is_final;
  payload["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  // Unlike `error`, which is null when absent, the `language` key is left out altogether when
  // there is none.
  if (language) payload["language"] = *language;
  app.emit(kAutoTranscriptEvent, payload);
}

// A failure of the monitor itself goes out as a final transcript with empty text and a null
// utterance id, so listeners need only the one transcript event.
void emit_auto_transcript_error(AppHandle& app, std::uint64_t monitor, const std::string& sentence) {
  emit_auto_transcript(app, monitor, std::nullopt, "", true, sentence, std::nullopt);
}

using SharedBuffer = Guarded<AutoCaptureBuffer>;
using StreamError = Guarded<std::optional<std::string>>;

// Everything one run works with once it listens.
struct MonitorRun {
  // Held by reference for the whole life of the monitor thread, so the app handle has to outlive
  // it.
  AppHandle& app;
  AutoMonitorSetup setup;
  voice_recognition::WhisperModel model;
  voice_recognition::RecognitionOptions options;
  voice_language::SessionLanguage session;
  // Paired with the utterance it belongs to, so language evidence from one utterance is not
  // carried into the partials of another.
  std::optional<std::pair<std::uint64_t, voice_language::PartialLanguage>> partial_language;
  // The buffer and the error slot are shared with the stream's callbacks; lock them briefly and
  // never across a recognition pass, or incoming audio blocks wait.
  std::shared_ptr<SharedBuffer> buffer;
  std::shared_ptr<StreamError> stream_error;
  // The rate of the samples in the buffer, after the echo stage, which can differ from the
  // microphone's own.
  std::uint32_t rate;
  // How long the last partial pass took: a pass that would outlast the pause still to run is not started.
  Clock::duration last_partial_duration{};

  // The acquire load pairs with the release store in `stop_auto_monitoring`.
  bool stopped() const { return setup.stop->load(std::memory_order_acquire); }
  std::uint64_t id() const { return setup.monitor_id; }
};

// Validation comes after resampling because it judges the audio the model would get. The final
// pass reports a failure to the app, while a partial pass skips its turn silently.
Result<std::vector<float>> recognizable(const MonitorRun& run, std::span<const float> samples) {
  auto audio = resample_for_recognition(samples, run.rate);
  QB_TRY(validate_whisper_audio(audio));
  return audio;
}

// Also true for empty audio. One sample above the threshold in either direction is enough to make
// it false.
bool all_quiet(std::span<const float> audio) {
  return std::all_of(audio.begin(), audio.end(), [](float x) { return std::fabs(x) <= kSilenceThreshold; });
}

// The final pass of one utterance; false when the stop flag ended it.
bool final_pass(MonitorRun& run, const Utterance& utterance) {
  emit_auto_speech_state(run.app, run.id(), utterance.id, "transcribing");
  // Starts as the "no speech" failure, so quiet audio keeps that sentence and never reaches the
  // model.
  Result<voice_recognition::Transcript> result = fail(kNoSpeech);
  auto audio = recognizable(run, utterance.samples);
  if (!audio) {
    result = std::move(audio).take_error();
  } else if (!all_quiet(*audio)) {
    result = voice_recognition::recognize_utterance(run.model, *audio, run.options, run.session, run.setup.stop);
  }
  // The utterance is over, so its partial language state goes, whether or not recognition
  // succeeded.
  run.partial_language.reset();
  // Checked before the result is used: recognition was given the same flag and may have been cut
  // short, so a stopped monitor sends no final transcript.
  if (run.stopped()) return false;
  if (result) {
    emit_auto_transcript(run.app, run.id(), utterance.id, result->text, true, std::nullopt, result->language);
  } else {
    emit_auto_transcript(run.app, run.id(), utterance.id, "", true, result.error(), std::nullopt);
  }
  // Assumes paused until the buffer says otherwise, so a lock that fails does not announce
  // "listening".
  bool paused = true;
  if (auto buffer = run.buffer->lock()) paused = buffer->paused;
  log::info(kMonitorLogTarget, "Monitor {} sent utterance {}; it hears nothing until the app resumes it", run.id(),
            utterance.id);
  // While the buffer is paused, this event is left to the resume command, which sends it once the
  // buffer hears again.
  if (!paused) emit_auto_speech_state(run.app, run.id(), std::nullopt, "listening");
  return true;
}

// True when the utterance's pause would end before a pass as long as the last one: the end of the
// turn would then wait for a transcript that cannot change it.
bool outlasts_pause(const AutoCaptureBuffer& buffer, Clock::duration expected) {
  // No silence at the end means no pause is running that a pass could outlast.
  if (buffer.silence == 0) return false;
  // With 8000 silent samples at 16000 Hz, 500 ms of the pause have gone. If `pause_ms` is 1200,
  // 700 ms are left, so a pass expected to take 900 ms is not started and one of 600 ms is. A
  // pause already used up counts as 0 left, which also avoids unsigned wraparound.
  const std::uint64_t silence_ms = buffer.silence * 1000 / buffer.sample_rate;
  const std::uint64_t left_ms = buffer.pause_ms > silence_ms ? buffer.pause_ms - silence_ms : 0;
  return std::chrono::milliseconds(left_ms) < expected;
}

// The window of a partial pass, when one is due; a pass that starts takes `partial_cancel`.
std::optional<std::pair<std::uint64_t, std::vector<float>>> partial_window(AutoCaptureBuffer& buffer,
                                                                            Clock::duration expected) {
  // Queued notifications come first: an ended utterance among them should get its final pass
  // without waiting behind a partial one.
  if (!buffer.in_utterance || !buffer.notifications.empty()) return std::nullopt;
  const std::size_t length = buffer.utterance_audio.size();
  const std::uint64_t rate = buffer.sample_rate;
  // Needs at least half a second of audio, and more of it than the last partial pass saw; the same
  // audio again would bring nothing new.
  if (length < rate / 2 || length <= buffer.last_partial_length) return std::nullopt;
  const std::uint64_t pause_samples = rate * kPartialPauseMs / 1000;
  // Allows one early pass per pause, once it reaches 450 ms. At 16000 Hz that is 7200 samples:
  // with length 48000 and silence 8000 the mark lies at 47200, so a last pass at 40000 makes one
  // due. That pass records 48000; as the silence grows the mark stays at 47200, and the condition
  // stays false until the interval or a new pause.
  const bool first_in_pause =
      buffer.silence >= pause_samples && buffer.last_partial_length < length - buffer.silence + pause_samples;
  const bool interval_passed = Clock::now() - buffer.last_partial_time >= kPartialInterval;
  if (!first_in_pause && !interval_passed) return std::nullopt;
  if (outlasts_pause(buffer, expected)) return std::nullopt;
  // Recorded only after every check has passed, so a pass that was turned down stays due for the
  // next round.
  buffer.last_partial_length = length;
  buffer.last_partial_time = Clock::now();
  buffer.partial_cancel = new_cancel_token();
  // An utterance of 30 s at 16000 Hz has 480000 samples, of which the last 400000 are taken; a
  // shorter one is taken whole.
  const std::size_t window = std::min<std::size_t>(length, kPartialWindowSeconds * rate);
  // The buffer's counter already points one past the running utterance. The samples are copied so
  // that recognition can work on them after the lock is released.
  return std::pair{buffer.next_utterance_id - 1,
                   std::vector<float>(buffer.utterance_audio.end() - static_cast<std::ptrdiff_t>(window),
                                      buffer.utterance_audio.end())};
}

// One partial pass; false when the stop flag ended it.
bool partial_pass(MonitorRun& run) {
  std::optional<std::pair<std::uint64_t, std::vector<float>>> window;
  CancelToken cancel;
  {
    auto buffer = run.buffer->lock();
    if (!buffer) return true;
    window = partial_window(*buffer, run.last_partial_duration);
    // Copied under the same lock that created it, so this pass and the audio callback's
    // `cancel_partial` hold the same token.
    if (window) cancel = buffer->partial_cancel;
  }
  if (!window) return true;
  const auto& [utterance, samples] = *window;
  auto audio = recognizable(run, samples);
  if (!audio || all_quiet(*audio)) return true;
  // The first partial of an utterance starts from the session's language; later ones go on with
  // the state built up so far.
  if (!run.partial_language || run.partial_language->first != utterance) {
    run.partial_language.emplace(utterance, voice_language::PartialLanguage(run.session.language));
  }
  const auto started = Clock::now();
  auto transcript =
      voice_recognition::recognize_partial(run.model, *audio, run.options, run.partial_language->second, cancel);
  if (run.stopped()) return false;
  // A cancelled pass ends early, and its short time would make the next pass look cheaper than it
  // is in `outlasts_pause`.
  if (!is_cancelled(cancel)) run.last_partial_duration = Clock::now() - started;
  if (!transcript) return true;
  // The buffer was unlocked during recognition, so the utterance may have ended or another begun.
  // Only the one that was transcribed may have its pause length adjusted to its text.
  if (auto buffer = run.buffer->lock(); buffer && buffer->in_utterance && buffer->next_utterance_id - 1 == utterance) {
    buffer->pause_ms = run.setup.endpointing.pause_after(transcript->text);
  }
  // Sent even if the utterance has just ended. Its final transcript still comes later, because
  // both passes run on this one thread.
  emit_auto_transcript(run.app, run.id(), utterance, transcript->text, false, std::nullopt, std::nullopt);
  return true;
}

// Handles one command; false when the loop ends.
bool handle_command(MonitorRun& run, AutoCaptureCommand command) {
  switch (command) {
    case AutoCaptureCommand::pause:
      log::info(kMonitorLogTarget, "Monitor {} paused", run.id());
      if (auto buffer = run.buffer->lock()) buffer->pause();
      emit_auto_speech_state(run.app, run.id(), std::nullopt, "paused");
      return true;
    case AutoCaptureCommand::resume:
      log::info(kMonitorLogTarget, "Monitor {} listening", run.id());
      if (auto buffer = run.buffer->lock()) buffer->resume();
      emit_auto_speech_state(run.app, run.id(), std::nullopt, "listening");
      return true;
    // Leaves `listen`, after which `run_auto_monitoring` closes the stream and reports "stopped".
    case AutoCaptureCommand::stop: return false;
  }
  return false;
}

// Speech starts and ended utterances the buffer has queued; false when the loop ends.
bool handle_notifications(MonitorRun& run) {
  std::deque<AutoCaptureNotification> notifications;
  {
    auto buffer = run.buffer->lock();
    if (!buffer) {
      emit_auto_transcript_error(run.app, run.id(), kMonitorStateUnavailable);
      return false;
    }
    // Taken out whole under the lock and handled after it, in order, since a final pass can run
    // long while the callback goes on filling the buffer.
    notifications = std::exchange(buffer->notifications, {});
  }
  for (const auto& notification : notifications) {
    if (const auto* started = std::get_if<SpeechStarted>(&notification)) {
      emit_auto_speech_state(run.app, run.id(), started->id, "speech");
    } else if (!final_pass(run, std::get<Utterance>(notification))) {
      return false;
    }
  }
  return true;
}

// Takes at most one command per round, before any audio work, so a pause or stop is acted on ahead
// of new passes. It returns on a stop, a closed channel, an unavailable buffer or a stream error,
// and the caller does the same shutdown for each.
void listen(MonitorRun& run, Receiver<AutoCaptureCommand>& commands) {
  for (;;) {
    auto waited = commands.receive_for(kCommandPoll);
    if (waited.closed) return;
    if (waited.message && !handle_command(run, *waited.message)) return;

    if (!handle_notifications(run)) return;
    if (!partial_pass(run)) return;
    // An utterance that ended during the partial pass goes to its final pass now, not after the next poll.
    if (!handle_notifications(run)) return;

    // Looked at last, so utterances queued before the microphone failed still get their final
    // pass.
    if (auto error = run.stream_error->lock(); error && error->has_value()) {
      const std::string description = std::exchange(*error, std::nullopt).value_or("");
      emit_auto_transcript_error(run.app, run.id(), fmt::format("Microphone capture stopped unexpectedly: {}", description));
      return;
    }
  }
}

// A missing or failing detector is no reason to refuse to start: a null gate leaves the buffer to
// go by loudness. `rate` has to be that of the samples pushed into the buffer.
std::unique_ptr<voice_vad::SpeechGate> speech_gate_for(const AutoMonitorSetup& setup, std::uint32_t rate) {
  if (!setup.speech_detector) {
    log::info(kMonitorLogTarget, "The speech detector is not downloaded yet; listening by loudness");
    return nullptr;
  }
  auto gate = voice_vad::SileroGate::create(*setup.speech_detector, rate);
  if (!gate) {
    log::warn(kMonitorLogTarget, "Speech detector unavailable, listening by loudness: {}", gate.error());
    return nullptr;
  }
  return std::move(gate).value();
}

// Failure here is only logged. Without a canceller the monitor runs at the microphone's own rate
// and `AutoEcho` passes blocks through.
std::optional<voice_echo::EchoCanceller> echo_canceller_for(std::uint32_t rate) {
  auto processor = voice_echo::create_webrtc_echo_processor();
  if (!processor) {
    log::warn(kMonitorLogTarget, "Echo cancellation unavailable: {}", processor.error());
    return std::nullopt;
  }
  auto canceller = voice_echo::create_echo_canceller(rate, std::move(processor).value());
  if (!canceller) {
    log::warn(kMonitorLogTarget, "Echo cancellation unavailable: {}", canceller.error());
    return std::nullopt;
  }
  return std::move(canceller).value();
}

}  // namespace

// The starter blocks on `reply`, so each way out of start-up answers first: a sentence when it
// failed, nothing when the stream is open. Only then does the thread enter its loop.
void run_auto_monitoring(AppHandle& app, Receiver<AutoCaptureCommand> commands, Sender<AutoMonitorReply> reply,
                         AutoMonitorSetup setup) {
  auto model = voice_recognition::load_model(setup.model);
  if (!model) {
    reply.send(std::string("Unable to load the selected local Whisper model."));
    return;
  }
  auto device = resolve_input_device(setup.input_device_name);
  if (!device) {
    reply.send(device.error());
    return;
  }
  auto config = default_audio_input_config(*device);
  if (!config) {
    reply.send(fmt::format("Unable to access the microphone. Check system microphone permission: {}", config.error()));
    return;
  }
  (void)setup.echo_reference->take();
  auto canceller = setup.echo_cancellation ? echo_canceller_for(config->sample_rate) : std::nullopt;
  const bool cancelling = canceller.has_value();
  // The echo stage changes the rate of what it puts out, so the buffer, the speech gate and the
  // resampling must all use this rate. A 48000 Hz microphone gives 16000 Hz blocks when cancelling
  // and 48000 Hz blocks otherwise.
  const std::uint32_t rate = cancelling ? voice_echo::kEchoRate : config->sample_rate;
  auto buffer = std::make_shared<SharedBuffer>(kMonitorStateUnavailable, rate, setup.endpointing.pause_ms(),
                                               speech_gate_for(setup, rate));
  auto stream_error = std::make_shared<StreamError>("The microphone error state is unavailable.");
  // The input callback takes its samples as floats, so other formats are refused before a stream
  // is opened.
  if (config->format != AudioSampleFormat::f32) {
    reply.send(fmt::format("The microphone's audio format is not supported: {}.", to_string(config->format)));
    return;
  }
  auto echo = std::make_shared<AutoEcho>(std::move(canceller), setup.echo_reference, setup.monitor_id);
  const unsigned channels = config->channels;
  // The callbacks share ownership of what they use and copy the stop flag, because `setup` is
  // moved into the run while the stream is already delivering.
  auto stream = open_audio_input_stream(
      *device, *config,
      [buffer, echo, channels, stop = setup.stop](std::span<const float> interleaved, std::chrono::microseconds latency) {
        std::vector<float> mono;
        append_frame_means(interleaved, channels, interleaved.size(), mono);
        // Done before the buffer is locked, so echo work does not hold up the monitor thread.
        const std::vector<float> cleaned = echo->clean(mono, latency);
        if (auto locked = buffer->lock()) {
          locked->push_samples(cleaned);
          // A partial pass has its own token, so the stop flag reaches it from here, every block.
          if (stop->load(std::memory_order_acquire)) locked->cancel_partial();
        }
      },
      [stream_error](const std::string& text) {
        // Only noted here; `listen` picks it up in its next round, sends the event and ends. A
        // later error replaces one not yet picked up.
        if (auto error = stream_error->lock()) *error = text;
      });
  if (!stream) {
    reply.send(fmt::format("Unable to start microphone capture. Check system microphone permission: {}", stream.error()));
    return;
  }
  if (!reply.send(std::nullopt)) return;

  MonitorRun run{app,
                 std::move(setup),
                 std::move(model).value(),
                 {},
                 voice_language::SessionLanguage(""),
                 std::nullopt,
                 buffer,
                 stream_error,
                 rate};
  // Filled in after the run is built because `setup` has been moved into it; the values must be
  // read from `run.setup` from here on.
  run.options = voice_recognition::RecognitionOptions{run.setup.languages.candidates, run.setup.forced_language,
                                                      kDetectionOffsetMs, run.setup.vocabulary};
  run.session = voice_language::SessionLanguage(run.setup.languages.session_language);
  emit_auto_speech_state(app, run.id(), std::nullopt, "listening");
  log::info(kMonitorLogTarget, "Monitor {} started, {}", run.id(),
            cancelling ? "taking Live's own voice out of what it hears" : "without echo cancellation");

  listen(run, commands);

  (*stream)->close();
  stream->reset();
  // Cleared after the stream is gone, so whoever reads false knows that this monitor no longer
  // holds the microphone. The release store pairs with the acquire loads in `VoiceAudioService`.
  run.setup.running->store(false, std::memory_order_release);
  log::info(kMonitorLogTarget, "Monitor {} stopped", run.id());
  emit_auto_speech_state(app, run.id(), std::nullopt, "stopped");
}

}  // namespace qb
