#pragma once
// Cuts the hands-free microphone signal into utterances. An utterance starts with two
// consecutive loud blocks that the speech gate (when there is one) hears as speech, and takes
// half a second of lead-in with it; it ends after a trailing pause of the current end-of-turn
// length, or at three minutes of audio. Then every block is ignored until the monitor resumes.
// Shared by the audio input thread and the monitor thread behind one lock, which the owner holds.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "voice_audio/cancel_token.hpp"
#include "voice_vad/speech_gate.hpp"

namespace qb {

inline constexpr float kLoudRms = 0.012f;
inline constexpr float kSilenceRms = 0.008f;
inline constexpr std::uint64_t kMaximumUtteranceSeconds = 180;

struct SpeechStarted {
  std::uint64_t id;
};
struct Utterance {
  std::vector<float> samples;
  std::uint64_t id;
};
using AutoCaptureNotification = std::variant<SpeechStarted, Utterance>;

struct AutoCaptureBuffer {
  using Clock = std::chrono::steady_clock;

  AutoCaptureBuffer(std::uint32_t rate, std::uint64_t base_pause_ms, std::unique_ptr<voice_vad::SpeechGate> gate);

  // One mono block at `sample_rate`.
  void push_samples(std::span<const float> samples);
  // Ignores every block until `resume`; whatever was collected is discarded.
  void pause();
  // Listens again; a running utterance goes on.
  void resume();
  // Stops the partial pass running over the current utterance, if any.
  void cancel_partial();

  // Set while a partial pass runs: the end of its utterance stops it, so the end of a turn never
  // waits for a partial transcript that could no longer change it.
  CancelToken partial_cancel;

  std::deque<float> lead_in;
  std::vector<float> utterance_audio;
  std::deque<AutoCaptureNotification> notifications;
  Clock::time_point last_partial_time;
  std::uint64_t loud_blocks = 0;
  std::uint64_t silence = 0;
  std::uint64_t pause_ms;
  std::uint64_t base_pause_ms;
  std::size_t last_partial_length = 0;
  std::uint64_t next_utterance_id = 1;
  std::unique_ptr<voice_vad::SpeechGate> speech_gate;
  std::uint32_t sample_rate;
  bool in_utterance = false;
  bool paused = false;
  bool awaiting_resume = false;

 private:
  void continue_utterance(std::span<const float> samples, float rms);
  void listen(std::span<const float> samples, float rms, bool heard);
  void reset_gate();
};

}  // namespace qb
