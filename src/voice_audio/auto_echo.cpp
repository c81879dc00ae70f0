/*
 * Removes the played-back voice from microphone blocks. `clean` queues the microphone samples,
 * fetches what was played since the last call, and then works in fixed frames, feeding playback to
 * the processor before each microphone frame. Both queues live in the canceller and carry
 * incomplete frames over to the next call, so the output can be shorter or longer than the input.
 */
#include "voice_audio/auto_echo.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace qb {
namespace {

using voice_echo::EchoFrame;
using voice_echo::kEchoFrame;
using voice_echo::kEchoRate;

constexpr auto kStaleReference = std::chrono::milliseconds(100);
constexpr auto kStatisticsInterval = std::chrono::seconds(10);
constexpr auto kRecentReference = std::chrono::seconds(1);

void append(std::deque<float>& queue, std::span<const float> samples) { queue.insert(queue.end(), samples.begin(), samples.end()); }

// The queue must hold at least `kEchoFrame` samples; the callers check this first.
EchoFrame take_frame(std::deque<float>& queue) {
  EchoFrame frame;
  std::copy_n(queue.begin(), kEchoFrame, frame.begin());
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(kEchoFrame));
  return frame;
}

}  // namespace

AutoEcho::AutoEcho(std::optional<voice_echo::EchoCanceller> canceller, std::shared_ptr<EchoReference> reference,
                   std::uint64_t monitor_id)
    : canceller_(std::move(canceller)),
      reference_(std::move(reference)),
      monitor_id_(monitor_id),
      last_statistics_(Clock::now()) {}

std::vector<float> AutoEcho::clean(std::span<const float> samples, std::chrono::microseconds capture_latency) {
  // Without a canceller the block comes back unchanged, at its own rate.
  if (!canceller_) return std::vector<float>(samples.begin(), samples.end());
  voice_echo::EchoCanceller& canceller = *canceller_;
  if (canceller.microphone_resampler) {
    append(canceller.capture_queue, canceller.microphone_resampler->resample(samples));
  } else {
    append(canceller.capture_queue, samples);
  }
  const bool stale = take_reference(canceller);
  // Computed after `take_reference`, which may have updated the playback latency. The fraction is
  // cut off: 42.8 ms becomes 42.
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(canceller.playback_latency + capture_latency);

  std::vector<float> cleaned;
  while (canceller.capture_queue.size() >= kEchoFrame) {
    feed_render(canceller, stale);
    const EchoFrame frame = take_frame(canceller.capture_queue);
    const auto processed = canceller.processor->process_capture(frame, static_cast<int>(delay.count()));
    // A frame the processor fails on is passed on uncleaned, so no speech goes missing.
    const EchoFrame& kept = processed ? *processed : frame;
    cleaned.insert(cleaned.end(), kept.begin(), kept.end());
  }
  log_statistics(canceller);
  return cleaned;
}

bool AutoEcho::take_reference(voice_echo::EchoCanceller& canceller) {
  // Taken under the reference's lock, resampled and queued outside it.
  auto taken = reference_->take();
  if (!taken) return true;
  // A reference never written to, or last written 100 ms ago or more, counts as stale.
  const bool stale = !taken->last_write || Clock::now() - *taken->last_write >= kStaleReference;
  // With no write yet, the latency known so far stays in use.
  if (taken->last_write) canceller.playback_latency = taken->playback_latency;
  if (taken->samples.empty()) return stale;
  // The resampler is rebuilt only when the rate changes and otherwise kept across blocks.
  if (canceller.reference_rate != taken->sample_rate) {
    std::optional<LinearResampler> resampler;
    if (taken->sample_rate != kEchoRate && taken->sample_rate != 0) {
      auto created = LinearResampler::create(taken->sample_rate, kEchoRate);
      // These samples are dropped, but the stored rate is unchanged, so the next block with
      // samples tries again.
      if (!created) return stale;
      resampler.emplace(std::move(created).value());
    }
    canceller.reference_rate = taken->sample_rate;
    canceller.reference_resampler = std::move(resampler);
  }
  if (canceller.reference_resampler) {
    append(canceller.reference_queue, canceller.reference_resampler->resample(taken->samples));
  } else {
    append(canceller.reference_queue, taken->samples);
  }
  return stale;
}

// The first microphone frame of a call drains all full playback frames; later ones in the same
// call find less than a frame. They then add one frame of silence each if the reference is stale,
// and nothing if it is merely late, since its samples may still come.
void AutoEcho::feed_render(voice_echo::EchoCanceller& canceller, bool stale) {
  if (canceller.reference_queue.size() >= kEchoFrame) {
    while (canceller.reference_queue.size() >= kEchoFrame) {
      (void)canceller.processor->analyze_render(take_frame(canceller.reference_queue));
      // Set for real playback only, not for silence; `log_statistics` relies on that.
      canceller.last_reference_fed = Clock::now();
    }
  } else if (stale) {
    (void)canceller.processor->analyze_render(EchoFrame{});
  }
}

void AutoEcho::log_statistics(voice_echo::EchoCanceller& canceller) {
  const auto now = Clock::now();
  if (now - last_statistics_ < kStatisticsInterval) return;
  // Set before the check below, so an interval without recent playback also waits the full ten
  // seconds for its next turn.
  last_statistics_ = now;
  if (!canceller.last_reference_fed || now - *canceller.last_reference_fed >= kRecentReference) return;
  if (auto attenuation = canceller.processor->echo_attenuation_db()) {
    log::info("voice_monitor", "Monitor {} takes Live's voice {:.1f} dB down", monitor_id_, *attenuation);
  }
}

}  // namespace qb
