/*
 * Turns speech samples into text with whisper.cpp, first working out the language unless the
 * options force one. Detection scores the candidate languages over one or more windows of the
 * audio; a final pass may then decode a close call in two languages and keep the more confident
 * result. Each decode and each detection creates its own whisper state, so the model is what they
 * share. Decoded segments are filtered for non-speech, joined and given a confidence. A final pass
 * that used detection ends by updating the session language, which later short utterances are
 * decoded in.
 */
#include "voice_recognition/recognition.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <whisper.h>

#include "base/log.hpp"
#include "voice_language/language_code.hpp"

namespace qb::voice_recognition {

namespace {

using voice_language::Compare;
using voice_language::Decided;
using voice_language::LanguageScores;

constexpr std::string_view kLogTarget = "voice_recognition";
constexpr const char* kCancelled = "Local speech recognition was cancelled.";
constexpr const char* kNoState = "Unable to initialize local speech recognition.";
constexpr std::uint64_t kWindowStepMs = 30'000;
// Two seconds more than the step, so a further window is added only when at least 2 s of audio
// remain for it: 31 s of audio gets one window, 32 s gets two.
constexpr std::uint64_t kWindowReachMs = 32'000;
// Both minimums are measured on the audio left after the detection offset, not on the whole
// recording.
constexpr std::uint64_t kMinimumDetectionMs = 1'500;
constexpr std::uint64_t kMinimumPartialDetectionMs = 2'000;

struct StateDeleter {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using DecodingState = std::unique_ptr<whisper_state, StateDeleter>;

// A null token counts as not cancelled, so callers may pass none.
bool is_cancelled(const CancelToken& cancel) { return cancel && cancel->load(std::memory_order_acquire); }

// Assumes 16 samples per millisecond, that is 16 kHz mono. The division rounds down: 24,015
// samples count as 1500 ms.
std::uint64_t length_ms(std::span<const float> audio) { return audio.size() / 16; }

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Well-formed UTF-8 only: no overlong forms, no encoded surrogates, nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    // Only the second byte can have a range narrower than 80 to BF, and the lead byte decides it.
    // E0 needs A0 or above, so the overlong E0 9F 80 fails; ED stops at 9F, which shuts out
    // surrogates.
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above, which lie past U+10FFFF.
      return false;
    }
    // Rejects a sequence cut off at the end, and keeps the loop below from reading past the text.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      const bool fits = k == 1 ? next >= second_min && next <= second_max : (next >> 6) == 0x2;
      if (!fits) return false;
    }
    i += length;
  }
  return true;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

std::string describe_scores(const LanguageScores& scores) {
  std::string text = "[";
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("(\"{}\", {})", scores[i].first, scores[i].second);
  }
  return text + "]";
}

}  // namespace

bool segment_is_dropped(float no_speech_probability, unsigned words, float log_probability) {
  // Either ground is enough. The no-speech limit is inclusive, while the log probability must lie
  // strictly below its minimum and counts only for short segments, so a long segment with poor
  // probabilities is kept.
  return no_speech_probability >= kDropNoSpeechProbability ||
         (words <= kShortSegmentWords && log_probability < kShortSegmentMinimumLogProbability);
}

float mean_log_probability(std::span<const float> probabilities) {
  // No text tokens gives 0, the same value as full certainty, and avoids dividing by zero.
  if (probabilities.empty()) return 0.0F;
  double sum = 0.0;
  // The floor keeps a probability of 0 from turning the whole mean into minus infinity; it
  // contributes about -87.3 instead. For 1.0 and 0.25 the mean is about -0.69.
  for (float p : probabilities) sum += std::log(std::max(p, FLT_MIN));
  return static_cast<float>(sum / static_cast<double>(probabilities.size()));
}

std::string transcription_error_message(const LibraryError& error, bool cancelled) {
  // Checked before the codes, because an aborted whisper run also returns an error code and would
  // otherwise be reported as a failure.
  if (cancelled) return kCancelled;
  const bool transcription = error.step == LibraryError::Step::transcription;
  // A code has meaning only together with its step: -2 from transcription is a feature failure,
  // while -2 from language detection falls through to the general message. Spectrogram failures
  // match whatever their code.
  if (error.step == LibraryError::Step::spectrogram || (transcription && error.code == -2)) {
    return "Whisper could not calculate audio features from the recording. Confirm the recording contains speech, then "
           "try again; if this persists, restart the app and verify the selected Whisper model.";
  }
  if (transcription && error.code == -3) {
    return "Whisper could not determine the language for the recording. Try clear speech in the selected model's "
           "supported language, then restart the app if the problem persists.";
  }
  if (transcription && error.code == -6) {
    return "Whisper's CPU audio encoder failed (error -6) even though the recording passed audio checks and the "
           "selected model passed its checksum. Native backend details were written to the desktop app log. Restart "
           "the app; if it persists, download the Whisper model again in Audio settings and include the app log when "
           "contacting support.";
  }
  if (transcription && (error.code == -7 || error.code == -8)) {
    return "Whisper's decoder setup or decoding failed for this recording. Restart the app and verify the selected "
           "Whisper model; if the problem persists, contact support with the native error code.";
  }
  const char* step = transcription ? "transcription" : "language detection";
  return fmt::format(
      "Local speech recognition failed: whisper.cpp {} returned error {}. Check the microphone recording and selected "
      "model.",
      step, error.code);
}

Result<std::vector<RawSegment>> decode_segments(const WhisperModel& model, std::span<const float> audio,
                                                const std::string& language, const std::optional<std::string>& prompt,
                                                bool final, const CancelToken& cancel) {
  // A new state for each call keeps text from an earlier decode out of this one.
  DecodingState state(whisper_init_state(model.get()));
  if (!state) return fail(kNoState);

  // Beam search is kept for final passes with the model on the GPU. Partial passes and CPU
  // decoding use greedy sampling with a single candidate, which costs less.
  const bool beam = final && MODEL_ON_GPU.load(std::memory_order_relaxed);
  whisper_full_params params = whisper_full_default_params(beam ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY);
  if (beam) {
    params.beam_search.beam_size = 5;
    params.beam_search.patience = -1.0F;
  } else {
    params.greedy.best_of = 1;
  }
  // `params` borrows this pointer and the prompt's, so both strings must stay unchanged until the
  // whisper call returns.
  params.language = language.c_str();
  params.n_threads = recognition_thread_count();
  params.no_speech_thold = kNoSpeechThreshold;
  params.suppress_nst = true;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  if (prompt && !is_blank(*prompt)) params.initial_prompt = prompt->c_str();
  // The callback holds its own reference, so the token outlives any caller that drops its copy.
  CancelToken held = cancel ? cancel : std::make_shared<std::atomic<bool>>(false);
  // whisper.cpp takes a plain function pointer, so the lambda captures nothing and reaches the
  // token through the user data. Returning true stops the decode.
  params.abort_callback = [](void* token) { return static_cast<std::atomic<bool>*>(token)->load(std::memory_order_acquire); };
  params.abort_callback_user_data = held.get();

  const int code = whisper_full_with_state(model.get(), state.get(), params, audio.data(), static_cast<int>(audio.size()));
  if (code != 0) {
    return fail(transcription_error_message({LibraryError::Step::transcription, code}, is_cancelled(held)));
  }
  // A cancel that arrives after the last abort check still leaves code 0, so the token is read
  // again and the finished result discarded.
  if (is_cancelled(held)) return fail(kCancelled);

  const whisper_token end_of_text = whisper_token_eot(model.get());
  std::vector<RawSegment> segments;
  const int count = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < count; ++i) {
    const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
    if (text == nullptr) return fail("Unable to read the local speech recognition result.");
    // One unreadable or malformed segment fails the whole decode; no partial transcript is
    // returned.
    if (!is_valid_utf8(text)) return fail("Unable to decode local speech recognition text.");
    RawSegment segment{text, {}, whisper_full_get_segment_no_speech_prob_from_state(state.get(), i)};
    const int tokens = whisper_full_n_tokens_from_state(state.get(), i);
    for (int j = 0; j < tokens; ++j) {
      const whisper_token_data token = whisper_full_get_token_data_from_state(state.get(), i, j);
      // Ids from end-of-text upwards are special and timestamp tokens. Leaving them out keeps the
      // log probability and the confidence tied to spoken text.
      if (token.id < end_of_text) segment.text_token_probabilities.push_back(token.p);
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

Result<Transcript> transcript_from_segments(std::span<const RawSegment> segments, const std::string& language) {
  std::string joined;
  std::vector<std::string> dropped;
  double probability_total = 0.0;
  std::size_t token_count = 0;
  for (const auto& segment : segments) {
    const float log_probability = mean_log_probability(segment.text_token_probabilities);
    if (segment_is_dropped(segment.no_speech_probability, voice_language::word_count(segment.text), log_probability)) {
      dropped.push_back(fmt::format("{:?} (no speech {:.2f}, log probability {:.2f})", trim(segment.text),
                                    segment.no_speech_probability, log_probability));
      continue;
    }
    // Segments are joined exactly as decoded, with their own spacing, and trimmed once at the end.
    joined += segment.text;
    // Summed over tokens, so longer segments weigh more: {0.9, 0.9, 0.9} and {0.5} give 3.2 / 4 =
    // 0.8, not the 0.7 that averaging the segments would give.
    for (float p : segment.text_token_probabilities) probability_total += p;
    token_count += segment.text_token_probabilities.size();
  }
  if (!dropped.empty()) log::info(kLogTarget, "Dropped what Whisper rates as not speech: {}", fmt::join(dropped, ", "));
  std::string text = trim(joined);
  if (text.empty()) {
    // Blank text has two outcomes. If segments were dropped as non-speech, the result is a success
    // with empty text and confidence 0; if none were dropped, it is an error for the user.
    if (dropped.empty()) return fail("No speech was recognized. Try speaking closer to the microphone.");
    return Transcript{std::string(), language, 0.0F};
  }
  const float confidence = token_count == 0 ? 0.0F : static_cast<float>(probability_total / static_cast<double>(token_count));
  return Transcript{std::move(text), language, confidence};
}

Result<Transcript> transcribe_in(const WhisperModel& model, std::span<const float> audio, const std::string& language,
                                 const std::optional<std::string>& prompt, bool final, const CancelToken& cancel) {
  auto segments = decode_segments(model, audio, language, prompt, final, cancel);
  if (!segments) return std::move(segments).take_error();
  return transcript_from_segments(*segments, language);
}

std::vector<std::uint64_t> detection_windows(std::uint64_t total_ms, std::uint64_t offset_ms) {
  std::vector<std::uint64_t> starts;
  // Keeps the start inside the audio when the offset reaches past its end. The zero test comes
  // first because `total_ms - 1` would wrap.
  std::uint64_t start = total_ms == 0 ? 0 : std::min(offset_ms, total_ms - 1);
  for (;;) {
    starts.push_back(start);
    // Tested after the push, so there is at least one window. For 70,000 ms and an offset of 5,000
    // the starts are 5,000, 35,000 and 65,000.
    if (start + kWindowReachMs > total_ms) break;
    start += kWindowStepMs;
  }
  return starts;
}

Result<LanguageScores> detect_language(const WhisperModel& model, std::span<const float> audio,
                                       std::uint64_t offset_ms, const std::vector<std::string>& candidates,
                                       const CancelToken& cancel) {
  const int threads = recognition_thread_count();
  DecodingState state(whisper_init_state(model.get()));
  if (!state) return fail(kNoState);
  // The spectrogram covers the whole recording and is computed once; the windows below read from
  // it at their own offsets.
  if (whisper_pcm_to_mel_with_state(model.get(), state.get(), audio.data(), static_cast<int>(audio.size()), threads) !=
      0) {
    return fail(transcription_error_message({LibraryError::Step::spectrogram, 0}, is_cancelled(cancel)));
  }
  std::vector<LanguageScores> windows;
  // The highest language id is itself valid, hence one more entry than its value. whisper.cpp
  // fills the buffer by language id, and it is reused for each window.
  std::vector<float> probabilities(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
  for (std::uint64_t start : detection_windows(length_ms(audio), offset_ms)) {
    // Detection is given no abort callback, so a cancel during one window takes effect before the
    // next.
    if (is_cancelled(cancel)) return fail(kCancelled);
    const int detected = whisper_lang_auto_detect_with_state(model.get(), state.get(), static_cast<int>(start), threads,
                                                             probabilities.data());
    // Negative values are errors. A valid id is otherwise ignored, because the top language
    // overall may not be among the candidates.
    if (detected < 0) {
      return fail(transcription_error_message({LibraryError::Step::language_detection, detected}, false));
    }
    windows.push_back(LanguageScores::restricted(candidates, probabilities));
  }
  return LanguageScores::mean(windows);
}

Result<Transcript> recognize_partial(const WhisperModel& model, std::span<const float> audio,
                                     const RecognitionOptions& options, voice_language::PartialLanguage& language,
                                     const CancelToken& cancel) {
  if (options.forced_language) {
    return transcribe_in(model, audio, *options.forced_language, options.vocabulary, false, cancel);
  }
  const std::uint64_t total = length_ms(audio);
  // Stops at 0 where a plain unsigned subtraction would wrap to a huge length and let detection
  // run on audio shorter than the offset.
  const std::uint64_t after_offset = total > options.detection_offset_ms ? total - options.detection_offset_ms : 0;
  // Detection needs a real choice of languages, an unsettled language and enough audio. With 3,500
  // ms and an offset of 2,000, the remaining 1,500 is too little, so the language held so far is
  // used.
  if (options.candidates.size() >= 2 && !language.settled && after_offset >= kMinimumPartialDetectionMs) {
    auto scores = detect_language(model, audio, options.detection_offset_ms, options.candidates, cancel);
    if (!scores) return std::move(scores).take_error();
    language.observe(*scores);
  }
  return transcribe_in(model, audio, language.language, options.vocabulary, false, cancel);
}

Result<Transcript> recognize_utterance(const WhisperModel& model, std::span<const float> audio,
                                       const RecognitionOptions& options, voice_language::SessionLanguage& session,
                                       const CancelToken& cancel) {
  // A forced language bypasses detection and leaves the session language untouched.
  if (options.forced_language) {
    return transcribe_in(model, audio, *options.forced_language, options.vocabulary, true, cancel);
  }
  const std::uint64_t total = length_ms(audio);
  const std::uint64_t duration = total > options.detection_offset_ms ? total - options.detection_offset_ms : 0;
  // Short utterances follow the session language but are not observed by it, so they cannot shift
  // it.
  if (duration < kMinimumDetectionMs || options.candidates.size() < 2) {
    log::info(kLogTarget, "Utterance of {} ms decoded in the session language {} without detection", duration,
              session.language);
    return transcribe_in(model, audio, session.language, options.vocabulary, true, cancel);
  }
  auto scores = detect_language(model, audio, options.detection_offset_ms, options.candidates, cancel);
  if (!scores) return std::move(scores).take_error();
  const auto decision = voice_language::final_language(*scores, session.language);

  // A starting value that does not reach the caller: each branch below replaces it or returns.
  Result<Transcript> chosen = fail(kCancelled);
  if (const auto* decided = std::get_if<Decided>(&decision)) {
    chosen = transcribe_in(model, audio, decided->language, options.vocabulary, true, cancel);
    if (!chosen) return chosen;
  } else {
    const auto& close_call = std::get<Compare>(decision);
    // The two decodes run one after the other, and the second runs even if the first failed. One
    // success is enough; when both fail, the first error is returned.
    auto first = transcribe_in(model, audio, close_call.best, options.vocabulary, true, cancel);
    auto second = transcribe_in(model, audio, close_call.second, options.vocabulary, true, cancel);
    if (!first && !second) return first;
    if (!first) {
      chosen = std::move(second);
    } else if (!second) {
      chosen = std::move(first);
    } else {
      log::info(kLogTarget, "Close call decoded both ways: {} confidence {:.3f}, {} confidence {:.3f}",
                first->language.value_or(""), first->confidence, second->language.value_or(""), second->confidence);
      // On equal confidence the better-scored language wins, since the comparison is strict. A
      // decode whose segments were all dropped has confidence 0 and loses to any positive one.
      chosen = second->confidence > first->confidence ? std::move(second) : std::move(first);
    }
  }

  // Copied before `observe` can change it, so the log shows the session language on both sides of
  // the update.
  const std::string session_before = session.language;
  const std::string observed = chosen->language.value_or(session.language);
  float margin = 0.0F;
  // The margin is the lead of the first score over the second, 0.62 and 0.30 giving 0.32, or 1 for
  // a lone score. It stays 0 when the chosen language is not the first, as when the runner-up won
  // the comparison.
  if (!scores->empty() && (*scores)[0].first == observed) {
    margin = scores->size() == 1 ? 1.0F : (*scores)[0].second - (*scores)[1].second;
  }
  const unsigned words = voice_language::word_count(chosen->text);
  // Reached only with a successful transcript, so a failed or cancelled recognition leaves the
  // session as it was. The word count can be 0 if everything was dropped.
  session.observe(observed, words, margin);
  log::info(kLogTarget, "Utterance of {} ms: scores {}, session {}, decision {}, chosen {}, {} words, session now {}",
            duration, describe_scores(*scores), session_before, voice_language::to_string(decision), observed, words,
            session.language);
  return chosen;
}

Result<Transcript> transcribe_audio(const std::filesystem::path& model_file, std::span<const float> audio,
                                    const RecognitionOptions& options, voice_language::SessionLanguage& session,
                                    const CancelToken& cancel) {
  auto model = load_model(model_file);
  // The loader's own error is replaced by this general sentence.
  if (!model) return fail("Unable to load the selected local Whisper model.");
  return recognize_utterance(*model, audio, options, session, cancel);
}

}  // namespace qb::voice_recognition
