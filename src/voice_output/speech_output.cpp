/*
 * Plays queued segments back to back on one output stream that is opened on demand. play() appends
 * converted samples to the shared OutputState; the render callback draws one value a frame from
 * the front segment and sends each segment's outcome as it leaves the queue. The mutex in Shared
 * guards that state, and its condition variable wakes a caller waiting for segments to drain. A
 * stream error only ends the segments and marks the state broken; the next play() or
 * close_when_idle() call then closes the stream.
 */
#include "voice_output/speech_output.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "voice_audio/recorded_audio.hpp"

namespace qb::voice_output {

std::uint32_t ramp_frames(std::uint32_t sample_rate) {
  // At 48000 Hz this gives 3840 frames; at 5 Hz the division gives 0 and is raised to 1, because
  // Gain divides by the result. The product is computed in 64 bits so that a huge rate cannot
  // overflow.
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::max<std::uint64_t>(sample_rate, 1) * 80 / 1000));
}

float Gain::advance(bool ducked) {
  // The step is taken before the value is returned, so at 48000 Hz the first ducked frame already
  // has a gain of about 0.9998. The min and max stop the last step exactly on the target.
  const float target = ducked ? kDuckedGain : kNormalGain;
  if (value_ < target) value_ = std::min(value_ + step_, target);
  if (value_ > target) value_ = std::max(value_ - step_, target);
  return value_;
}

float OutputState::next_sample() {
  // Loops so that a finished segment leaves no gap: with A of 2 samples and B of 1, the third call
  // completes A and returns B's sample, and the fourth completes B and returns 0.
  while (!segments.empty()) {
    Segment& front = segments.front();
    if (is_cancelled(front.token)) {
      front.outcome.send(PlayOutcome{PlayStatus::cancelled, {}});
      segments.pop_front();
      continue;
    }
    if (front.position < front.samples.size()) {
      const float sample = front.samples[front.position++];
      return sample * gain.advance(ducked->load(std::memory_order_relaxed));
    }
    front.outcome.send(PlayOutcome{PlayStatus::completed, {}});
    segments.pop_front();
  }
  // The gain does not move during silence; a ramp starts or goes on with the next segment's
  // samples.
  return 0.0F;
}

void OutputState::end_all(const PlayOutcome& outcome) {
  for (Segment& segment : segments) segment.outcome.send(outcome);
  segments.clear();
}

bool OutputState::render(std::span<float> interleaved, std::chrono::microseconds latency) {
  const std::size_t before = segments.size();
  for (std::size_t frame = 0; frame < interleaved.size(); frame += channels) {
    const float value = next_sample();
    const std::size_t end = std::min(frame + channels, interleaved.size());
    std::fill(interleaved.begin() + static_cast<std::ptrdiff_t>(frame), interleaved.begin() + static_cast<std::ptrdiff_t>(end), value);
    played.push_back(value);
  }
  echo->played(played, sample_rate, latency);
  played.clear();
  // Comparing sizes is enough, because rendering only removes segments and play() adds them under
  // the same mutex.
  return segments.size() != before;
}

SpeechOutput::SpeechOutput(std::shared_ptr<std::atomic<bool>> ducked, std::shared_ptr<EchoReference> echo,
                           AudioOutputBackend backend, Clock now)
    : ducked_(std::move(ducked)), echo_(std::move(echo)), backend_(std::move(backend)), now_(std::move(now)) {}

Result<void> SpeechOutput::open_stream() {
  auto config = backend_.default_config();
  if (!config) return fail(fmt::format("Unable to open the audio output device: {}", config.error()));
  if (!*config) return fail(kNoOutputDevice);
  // A new state for each stream, kept alive by the callbacks' own copies of the pointer.
  auto shared = std::make_shared<Shared>();
  shared->state.emplace(ducked_, echo_, (*config)->channels, (*config)->sample_rate);
  auto render = [shared](std::span<float> interleaved, std::chrono::microseconds latency) {
    std::unique_lock lock(shared->mutex);
    if (shared->state->render(interleaved, latency)) shared->changed.notify_all();
  };
  // Never closes the stream here: that would wait for the very thread this runs on.
  auto on_error = [shared](const std::string& text) {
    {
      std::lock_guard lock(shared->mutex);
      shared->state->end_all(PlayOutcome{PlayStatus::failed, fmt::format("Local speech playback stopped: {}", text)});
      shared->state->broken = true;
    }
    shared->changed.notify_all();
  };
  auto stream = backend_.open(**config, std::move(render), std::move(on_error));
  if (!stream) return fail(fmt::format("Unable to initialize the local speech output stream: {}", stream.error()));
  // Set only after the open succeeded, so a failure leaves both members null and the next play()
  // tries again.
  shared_ = std::move(shared);
  stream_ = std::move(stream).value();
  return {};
}

Result<Receiver<PlayOutcome>> SpeechOutput::play(std::span<const float> samples, std::uint32_t sample_rate,
                                                 const CancelToken& token) {
  if (stream_) {
    bool broken = false;
    {
      std::lock_guard lock(shared_->mutex);
      broken = shared_->state->broken;
    }
    // Outside the lock, because close() takes the same mutex.
    if (broken) close();
  }
  if (!stream_) QB_TRY(open_stream());
  // Converted before the lock: the render callback holds it for a whole buffer.
  std::vector<float> converted = resample_mono(samples, sample_rate, shared_->state->sample_rate);
  auto [sender, receiver] = make_channel<PlayOutcome>(kUnbounded);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->state->segments.push_back(Segment{std::move(sender), std::move(converted), token, 0});
    idle_since_.reset();
  }
  return std::move(receiver);
}

void SpeechOutput::wait_until_at_most(std::size_t maximum, const CancelToken& token) {
  if (!stream_) return;
  std::unique_lock lock(shared_->mutex);
  // Setting the token does not signal `changed`, so the loop looks again at least every 50 ms.
  while (shared_->state->segments.size() > maximum && !is_cancelled(token) && !shared_->state->broken) {
    shared_->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void SpeechOutput::close_when_idle() {
  if (!stream_) return;
  bool idle = false;
  bool broken = false;
  {
    std::lock_guard lock(shared_->mutex);
    idle = shared_->state->segments.empty();
    broken = shared_->state->broken;
  }
  if (broken) {
    close();
    return;
  }
  if (!idle) {
    idle_since_.reset();
    return;
  }
  const auto now = now_();
  // The first idle check only starts the clock; a new segment resets it.
  if (!idle_since_) {
    idle_since_ = now;
    return;
  }
  // The cast drops fractions: 2.9 seconds count as 2 and keep the stream open, 3.0 count as 3 and
  // close it.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - *idle_since_).count() > 2) close();
}

void SpeechOutput::close() {
  // Makes a repeated close, such as the destructor's, do nothing.
  if (!stream_) return;
  // The stream first, so that no callback runs afterwards.
  stream_->close();
  stream_.reset();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->state->end_all(PlayOutcome{PlayStatus::cancelled, {}});
  }
  shared_->changed.notify_all();
  shared_.reset();
  idle_since_.reset();
}

}  // namespace qb::voice_output
