/*
 * Turns blocks of microphone audio into a yes or no on whether speech is heard at the moment.
 * create builds the detector and, for input at another rate than 16 kHz, a resampler; each block
 * then passes through the resampler into the detector. Both keep state between blocks, so blocks
 * must arrive in order and reset has to clear the two together.
 */
#include "voice_vad/silero_gate.hpp"

#include <string>

namespace qb::voice_vad {
namespace {

constexpr std::uint32_t kDetectorRate = 16000;
constexpr float kDetectorBufferSeconds = 30;

}  // namespace

Result<std::unique_ptr<SileroGate>> SileroGate::create(const std::filesystem::path& model, std::uint32_t input_rate) {
  constexpr const char* kNoDetector = "Unable to load the speech detector.";
  auto loaded = load_libsherpa_onnx();
  if (!loaded) return fail(kNoDetector);
  const LibsherpaOnnx& library = **loaded;
  // A named string, because the config keeps only a pointer into it, which must stay valid until
  // the detector has been created.
  const std::string model_text = model.string();
  SherpaOnnxVadModelConfig config;
  config.silero_vad.model = model_text.c_str();
  config.silero_vad.threshold = 0.5F;
  config.silero_vad.min_silence_duration = 0.3F;
  config.silero_vad.min_speech_duration = 0.2F;
  // Counted in samples: 512 at 16 kHz is 32 ms. The durations around it are in seconds.
  config.silero_vad.window_size = 512;
  config.silero_vad.max_speech_duration = 600;
  config.sample_rate = kDetectorRate;
  config.num_threads = 1;
  config.provider = "cpu";
  config.debug = 0;
  VoiceActivityDetector detector(library.create_voice_activity_detector(&config, kDetectorBufferSeconds),
                                 VoiceActivityDetectorDestroy{&library});
  if (!detector) return fail(kNoDetector);
  std::optional<LinearResampler> resampler;
  if (input_rate != kDetectorRate) {
    auto created = LinearResampler::create(input_rate, kDetectorRate);
    if (!created) return fail("Unable to prepare microphone audio for the speech detector.");
    resampler.emplace(std::move(created).value());
  }
  return std::make_unique<SileroGate>(library, std::move(detector), std::move(resampler));
}

bool SileroGate::hears_speech(std::span<const float> samples) {
  // Declared outside the branch because samples is pointed at it and is still read after the
  // branch ends.
  std::vector<float> resampled;
  if (resampler_) {
    resampled = resampler_->resample(samples);
    samples = resampled;
  }
  // A block can be empty here, and then the detector is not fed; the answer below is its state
  // from earlier blocks.
  if (!samples.empty()) {
    library_.voice_activity_detector_accept_waveform(detector_.get(), samples.data(),
                                                     static_cast<std::int32_t>(samples.size()));
  }
  // Finished speech segments are discarded, since only the current state matters; left in place
  // they would pile up in the detector.
  while (library_.voice_activity_detector_empty(detector_.get()) == 0) {
    library_.voice_activity_detector_pop(detector_.get());
  }
  return library_.voice_activity_detector_detected(detector_.get()) != 0;
}

void SileroGate::reset() {
  library_.voice_activity_detector_reset(detector_.get());
  if (resampler_) resampler_->reset();
}

}  // namespace qb::voice_vad
