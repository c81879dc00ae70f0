/*
 * Subtracts the audio that was played from the audio the microphone heard, with WebRTC's audio
 * processing doing the work. The factory builds and sets up one processing object and wraps it
 * only when every step succeeded. After that each frame, played or captured, is converted from
 * float to 16-bit samples, and a captured one is converted back. Both directions go through the
 * same processing object, so the played frames fed to it shape what is removed from the captured
 * ones.
 */
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>

#include "voice_echo/echo_processor.hpp"

namespace qb::voice_echo {
namespace {

constexpr const char* kUnavailable = "Unable to prepare audio for echo cancellation.";

// Frames go through the processor's 16-bit interface: with the high-pass filter and the extended
// filter both on, its floating-point interface answers frames of NaN.
void fill_audio_frame(const EchoFrame& frame, webrtc::AudioFrame& audio) {
  audio.sample_rate_hz_ = static_cast<int>(kEchoRate);
  audio.num_channels_ = 1;
  audio.samples_per_channel_ = kEchoFrame;
  for (std::size_t i = 0; i < kEchoFrame; ++i) {
    // NaN is caught first because clamping would let it through and rounding it has no defined
    // result. The clamp keeps the cast in range: 0.5 becomes 16383.5 and rounds to 16384, while
    // 2.0 is held at 32767.
    const float scaled = std::isnan(frame[i]) ? 0.0F : std::clamp(frame[i], -1.0F, 1.0F) * 32767.0F;
    audio.data_[i] = static_cast<std::int16_t>(std::lround(scaled));
  }
}

// The lowest 16-bit value, −32 768, would read just below −1, which recognition refuses.
EchoFrame to_echo_frame(const webrtc::AudioFrame& audio) {
  EchoFrame frame;
  for (std::size_t i = 0; i < kEchoFrame; ++i) {
    frame[i] = std::max(static_cast<float>(audio.data_[i]) / 32767.0F, -1.0F);
  }
  return frame;
}

// The processor reports this before it has measured anything.
constexpr int kNoMeasurement = -100;

class WebRtcEchoProcessor final : public EchoProcessor {
 public:
  explicit WebRtcEchoProcessor(std::unique_ptr<webrtc::AudioProcessing> processing)
      : processing_(std::move(processing)) {}

  bool analyze_render(const EchoFrame& frame) override {
    fill_audio_frame(frame, render_);
    return processing_->AnalyzeReverseStream(&render_) == webrtc::AudioProcessing::kNoError;
  }

  std::optional<EchoFrame> process_capture(const EchoFrame& frame, int delay_ms) override {
    // Without a delay for this frame the processor fails it and passes it through unchanged.
    processing_->set_stream_delay_ms(delay_ms);
    fill_audio_frame(frame, capture_);
    // The processor writes its result into the frame it was given, so capture_ holds the cleaned
    // samples only after success; on an error nothing from it is handed on.
    if (processing_->ProcessStream(&capture_) != webrtc::AudioProcessing::kNoError) return std::nullopt;
    return to_echo_frame(capture_);
  }

  std::optional<float> echo_attenuation_db() override {
    webrtc::EchoCancellation::Metrics metrics;
    // Depends on the factory having switched metrics on. An error and the "nothing measured" value
    // both come back as none.
    if (processing_->echo_cancellation()->GetMetrics(&metrics) != webrtc::AudioProcessing::kNoError) return std::nullopt;
    const int attenuation = metrics.echo_return_loss_enhancement.average;
    if (attenuation <= kNoMeasurement) return std::nullopt;
    return static_cast<float>(attenuation);
  }

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
  // Scratch frames refilled by every call, so two overlapping calls for the same direction would
  // mix their samples.
  webrtc::AudioFrame render_;
  webrtc::AudioFrame capture_;
};

}  // namespace

Result<std::unique_ptr<EchoProcessor>> create_webrtc_echo_processor() {
  webrtc::Config config;
  // The configuration takes ownership of each setting.
  config.Set<webrtc::ExtendedFilter>(std::make_unique<webrtc::ExtendedFilter>(true).release());
  config.Set<webrtc::DelayAgnostic>(std::make_unique<webrtc::DelayAgnostic>(true).release());
  std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create(config));
  if (!processing) return fail(kUnavailable);
  const int rate = static_cast<int>(kEchoRate);
  const auto mono = webrtc::AudioProcessing::kMono;
  // The chain stops at the first step that fails. Initialize comes first and fixes 16 kHz mono for
  // input, output and the played stream. With drift compensation off, a delay is the only extra
  // value the wrapper supplies with each captured frame.
  const bool ready = processing->Initialize(rate, rate, rate, mono, mono, mono) == webrtc::AudioProcessing::kNoError &&
                     processing->high_pass_filter()->Enable(true) == webrtc::AudioProcessing::kNoError &&
                     processing->noise_suppression()->Enable(false) == webrtc::AudioProcessing::kNoError &&
                     processing->gain_control()->Enable(false) == webrtc::AudioProcessing::kNoError &&
                     processing->echo_cancellation()->enable_drift_compensation(false) == webrtc::AudioProcessing::kNoError &&
                     processing->echo_cancellation()->Enable(true) == webrtc::AudioProcessing::kNoError &&
                     processing->echo_cancellation()->enable_metrics(true) == webrtc::AudioProcessing::kNoError;
  if (!ready) return fail(kUnavailable);
  return std::unique_ptr<EchoProcessor>(std::make_unique<WebRtcEchoProcessor>(std::move(processing)));
}

}  // namespace qb::voice_echo
