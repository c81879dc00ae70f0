#pragma once
// Mono 16 kHz audio to text with a Whisper model: one decode in a given language (library step:
// raw segments; then a pure filter that drops what Whisper rates as not speech), spoken-language
// detection over 30-second windows, and the partial and final passes that combine them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "voice_language/language_scores.hpp"
#include "voice_language/language_tracking.hpp"
#include "voice_recognition/whisper_model.hpp"

namespace qb {
using CancelToken = std::shared_ptr<std::atomic<bool>>;
}

namespace qb::voice_recognition {

inline constexpr float kDropNoSpeechProbability = 0.8F;
inline constexpr unsigned kShortSegmentWords = 3;
inline constexpr float kShortSegmentMinimumLogProbability = -1.0F;
inline constexpr float kNoSpeechThreshold = 0.6F;

struct Transcript {
  std::string text;
  std::optional<std::string> language;
  float confidence = 0.0F;  // mean probability of the kept text tokens
};

struct RecognitionOptions {
  std::vector<std::string> candidates;
  std::optional<std::string> forced_language;
  std::uint64_t detection_offset_ms = 0;
  std::optional<std::string> vocabulary;  // the initial prompt
};

// What the library reports for one segment.
struct RawSegment {
  std::string text;
  std::vector<float> text_token_probabilities;  // tokens below the end-of-text id
  float no_speech_probability = 0.0F;
};

// A failure inside whisper.cpp: the spectrogram, or a return code of the full transcription or
// of language detection.
struct LibraryError {
  enum class Step { spectrogram, transcription, language_detection } step;
  int code = 0;
};
std::string transcription_error_message(const LibraryError& error, bool cancelled);

// Runs whisper.cpp once and reads its segments. `final` picks the final-decode strategy.
Result<std::vector<RawSegment>> decode_segments(const WhisperModel& model, std::span<const float> audio,
                                                const std::string& language, const std::optional<std::string>& prompt,
                                                bool final, const CancelToken& cancel);

// Whisper rates it as not speech: a likely silence, or a short text it doubts.
bool segment_is_dropped(float no_speech_probability, unsigned words, float log_probability);
// The mean natural logarithm of the probabilities, each at least the smallest normal float; 0 for none.
float mean_log_probability(std::span<const float> probabilities);

// Keeps the segments that are speech and joins them; noise only gives an empty text, nothing at
// all the "no speech" sentence.
Result<Transcript> transcript_from_segments(std::span<const RawSegment> segments, const std::string& language);

Result<Transcript> transcribe_in(const WhisperModel& model, std::span<const float> audio, const std::string& language,
                                 const std::optional<std::string>& prompt, bool final, const CancelToken& cancel);

// Starts of the detection windows in milliseconds: the first at the offset (within the audio),
// then every 30 s while at least 2 s lie beyond the current window.
std::vector<std::uint64_t> detection_windows(std::uint64_t total_ms, std::uint64_t offset_ms);

Result<voice_language::LanguageScores> detect_language(const WhisperModel& model, std::span<const float> audio,
                                                       std::uint64_t offset_ms,
                                                       const std::vector<std::string>& candidates,
                                                       const CancelToken& cancel);

Result<Transcript> recognize_partial(const WhisperModel& model, std::span<const float> audio,
                                     const RecognitionOptions& options, voice_language::PartialLanguage& language,
                                     const CancelToken& cancel);
Result<Transcript> recognize_utterance(const WhisperModel& model, std::span<const float> audio,
                                       const RecognitionOptions& options, voice_language::SessionLanguage& session,
                                       const CancelToken& cancel);

// Loads the file for this one request, recognizes, and releases the model.
Result<Transcript> transcribe_audio(const std::filesystem::path& model_file, std::span<const float> audio,
                                    const RecognitionOptions& options, voice_language::SessionLanguage& session,
                                    const CancelToken& cancel);

}  // namespace qb::voice_recognition
