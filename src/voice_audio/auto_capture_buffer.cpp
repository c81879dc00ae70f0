/*
 * Turns a stream of mono blocks into start and end notifications. Each block goes either to
 * `listen`, which watches for speech and keeps the lead-in, or to `continue_utterance`, which
 * collects audio until a pause or the length limit. A start queues the id, and the end queues the
 * audio under the same id.
 */
#include "voice_audio/auto_capture_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace qb {
namespace {

// Needs at least one sample, as it divides by the count; `push_samples` returns early on an empty
// block.
float rms_of(std::span<const float> samples) {
  double sum = 0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

}  // namespace

AutoCaptureBuffer::AutoCaptureBuffer(std::uint32_t rate, std::uint64_t base_pause, std::unique_ptr<voice_vad::SpeechGate> gate)
    : last_partial_time(Clock::now()),
      pause_ms(base_pause),
      base_pause_ms(base_pause),
      speech_gate(std::move(gate)),
      sample_rate(rate) {}

void AutoCaptureBuffer::push_samples(std::span<const float> samples) {
  if (samples.empty() || paused || awaiting_resume) return;
  const float rms = rms_of(samples);
  // The gate also hears blocks inside an utterance, where its answer is not used.
  const bool heard = speech_gate ? speech_gate->hears_speech(samples) : true;
  if (in_utterance) {
    continue_utterance(samples, rms);
  } else {
    listen(samples, rms, heard);
  }
}

void AutoCaptureBuffer::continue_utterance(std::span<const float> samples, float rms) {
  const std::size_t limit = static_cast<std::size_t>(kMaximumUtteranceSeconds * sample_rate);
  // The block that reaches the limit is cut to the room left, so the audio never exceeds it.
  const std::size_t room = limit - std::min(limit, utterance_audio.size());
  const std::size_t taken = std::min(room, samples.size());
  utterance_audio.insert(utterance_audio.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
  // Counted in samples. A block at RMS 0.010 resets the count, though it is too quiet to start an
  // utterance.
  silence = rms < kSilenceRms ? silence + samples.size() : 0;
  // At 16000 Hz a pause of 800 ms is 12800 silent samples in a row.
  if (utterance_audio.size() < limit && silence < pause_ms * sample_rate / 1000) return;

  // The trailing pause is cut off: 48000 samples ending in 12800 silent ones leave 35200. Audio
  // that is silent throughout stays whole.
  if (silence > 0 && silence < utterance_audio.size()) utterance_audio.resize(utterance_audio.size() - silence);
  cancel_partial();
  // `listen` has already advanced the counter, so the running utterance's id is one below it.
  notifications.push_back(Utterance{std::move(utterance_audio), next_utterance_id - 1});
  utterance_audio = {};
  in_utterance = false;
  loud_blocks = 0;
  silence = 0;
  lead_in.clear();
  awaiting_resume = true;
  reset_gate();
}

void AutoCaptureBuffer::listen(std::span<const float> samples, float rms, bool heard) {
  lead_in.insert(lead_in.end(), samples.begin(), samples.end());
  // Half a second: 8000 samples at 16000 Hz, the oldest dropped first.
  const std::size_t lead_in_limit = sample_rate / 2;
  if (lead_in.size() > lead_in_limit) lead_in.erase(lead_in.begin(), lead_in.end() - static_cast<std::ptrdiff_t>(lead_in_limit));
  const bool utterance_waiting = std::any_of(notifications.begin(), notifications.end(), [](const auto& notification) {
    return std::holds_alternative<Utterance>(notification);
  });
  // No new utterance starts while a finished one is still queued, but the lead-in above keeps
  // filling.
  if (utterance_waiting) return;
  if (rms >= kLoudRms && heard) {
    // A quiet or unheard block in between sets the count back to zero, so one click starts
    // nothing.
    if (++loud_blocks < 2) return;
    in_utterance = true;
    const std::uint64_t id = next_utterance_id++;
    // The lead-in already contains the current block, so it must not be added again.
    utterance_audio.assign(lead_in.begin(), lead_in.end());
    notifications.push_back(SpeechStarted{id});
    pause_ms = base_pause_ms;
    last_partial_length = 0;
    last_partial_time = Clock::now();
  } else {
    loud_blocks = 0;
  }
}

void AutoCaptureBuffer::pause() {
  paused = true;
  cancel_partial();
  lead_in.clear();
  utterance_audio.clear();
  // Utterances queued but not yet taken are lost too; the id counter is kept, so ids do not
  // repeat.
  notifications.clear();
  in_utterance = false;
  awaiting_resume = false;
  loud_blocks = 0;
  silence = 0;
  reset_gate();
}

void AutoCaptureBuffer::resume() {
  paused = false;
  awaiting_resume = false;
  lead_in.clear();
  // Restarts the partial timer, so time spent paused does not count towards it.
  last_partial_time = Clock::now();
  reset_gate();
}

void AutoCaptureBuffer::cancel_partial() {
  if (partial_cancel) cancel(partial_cancel);
  partial_cancel.reset();
}

void AutoCaptureBuffer::reset_gate() {
  if (speech_gate) speech_gate->reset();
}

}  // namespace qb
