/*
 * Keeps up to the last two seconds of played samples behind one lock, with their rate, latency and
 * time of writing. Playback appends through `played`; `contents` copies what is there, and `take`
 * copies and empties it.
 */
#include "voice_audio/echo_reference.hpp"

namespace qb {

void EchoReference::played(std::span<const float> samples, std::uint32_t sample_rate,
                           std::chrono::microseconds playback_latency) {
  auto state = state_.lock();
  if (!state) return;
  // One queue can't mix two rates, so a change drops the older samples.
  if (sample_rate != state->sample_rate) {
    state->samples.clear();
    state->sample_rate = sample_rate;
  }
  state->samples.insert(state->samples.end(), samples.begin(), samples.end());
  // At 48000 Hz this is 96000 samples; the oldest beyond that go.
  const auto keep = static_cast<std::size_t>(2.0 * sample_rate);
  if (state->samples.size() > keep) {
    state->samples.erase(state->samples.begin(),
                         state->samples.begin() + static_cast<std::ptrdiff_t>(state->samples.size() - keep));
  }
  state->last_write = std::chrono::steady_clock::now();
  state->playback_latency = playback_latency;
}

EchoReference::Contents EchoReference::contents() {
  auto state = state_.lock();
  if (!state) return {};
  return Contents{std::vector<float>(state->samples.begin(), state->samples.end()), state->sample_rate,
                  state->last_write, state->playback_latency};
}

std::optional<EchoReference::Contents> EchoReference::take() {
  auto state = state_.lock();
  if (!state) return std::nullopt;
  Contents taken{std::vector<float>(state->samples.begin(), state->samples.end()), state->sample_rate,
                 state->last_write, state->playback_latency};
  // Rate, latency and last write stay, so an empty take still tells when something last played.
  state->samples.clear();
  return taken;
}

}  // namespace qb
