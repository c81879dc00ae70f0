// Recognition: the pure segment filter, error sentences, detection windows and device report as
// tables, then whisper.cpp for real on a generated model: CPU load, decoding that matches
// whisper-cli on the same file and audio, cancellation, restricted detection, a damaged file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <whisper.h>

#include "file_test_support.hpp"
#include "generated_whisper_model.hpp"
#include "speech_audio.hpp"
#include "voice_audio/recorded_audio.hpp"
#include "voice_language/whisper_languages.hpp"
#include "voice_recognition/recognition.hpp"

#ifndef QB_WHISPER_CLI
#error "QB_WHISPER_CLI names the whisper-cli built with the libraries"
#endif

namespace qb::voice_recognition {
namespace {

namespace fs = std::filesystem;
// Exact error text for a cancelled run. The table of error sentences uses it as a prefix, and the
// cancellation test compares it whole for both transcription and language detection.
constexpr const char* kCancelled = "Local speech recognition was cancelled.";

// Gives a token whose flag is not set. Ownership is shared, so a test can keep its copy and set
// the flag while a decode on another thread is reading it.
CancelToken fresh_token() { return std::make_shared<std::atomic<bool>>(false); }

// The rows sit on both sides of each limit. A no-speech probability of 0.8 drops a segment
// whatever its words say. Below that, a mean log probability under -1.0 drops it when it has three
// words or fewer: 3 words at -1.01 go, 3 words at exactly -1.0 stay, and 4 words stay even at
// -5.0.
TEST(SegmentFilter, DropsLikelySilenceAndDoubtfulShortTexts) {
  struct Case {
    float no_speech;
    unsigned words;
    float log_probability;
    bool dropped;
  };
  const Case cases[] = {
      {0.8F, 10, 0.0F, true},     {0.79F, 4, -5.0F, false}, {0.79F, 3, -1.01F, true},
      {0.1F, 3, -1.0F, false},    {0.1F, 0, -1.01F, true},  {0.1F, 4, -1.01F, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segment_is_dropped(c.no_speech, c.words, c.log_probability), c.dropped)
        << c.no_speech << " " << c.words << " " << c.log_probability;
  }
  // An empty list must give 0.0 and not the NaN of a division by zero, because a segment may carry
  // no text tokens.
  EXPECT_EQ(mean_log_probability(std::vector<float>{}), 0.0F);
  // ln(1) is 0 and ln(e^-2) is -2, so the mean is -1.
  EXPECT_NEAR(mean_log_probability(std::vector<float>{1.0F, std::exp(-2.0F)}), -1.0F, 1e-6F);
  // A zero probability counts as the smallest normal float, not as minus infinity.
  EXPECT_NEAR(mean_log_probability(std::vector<float>{0.0F}), std::log(1.1754944e-38F), 1e-3F);
}

TEST(SegmentFilter, GivesTextNoiseOrNothing) {
  // The middle segment is one word with probability 0, whose log is far below -1, so it is dropped
  // and the text closes up around it. The outer spaces go, the inner ones stay. Confidence comes
  // from the kept tokens: (0.9 + 0.7 + 0.8 + 0.6) / 4 = 0.75; counting the dropped token would
  // give 0.6.
  const std::vector<RawSegment> speech{{" Open the", {0.9F, 0.7F}, 0.1F},
                                       {" uh", {0.0F}, 0.2F},
                                       {" project settings now ", {0.8F, 0.6F}, 0.3F}};
  auto kept = transcript_from_segments(speech, "en");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->text, "Open the project settings now");
  EXPECT_EQ(kept->language, "en");
  EXPECT_NEAR(kept->confidence, 0.75F, 1e-6F);

  // Segments that were all dropped as noise are a success with empty text and zero confidence.
  // This differs from the case below, where the decoder returned no segments at all and the caller
  // gets an error.
  const std::vector<RawSegment> noise{{" music", {0.9F}, 0.95F}};
  auto empty = transcript_from_segments(noise, "de");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  EXPECT_EQ(empty->confidence, 0.0F);

  auto nothing = transcript_from_segments({}, "en");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "No speech was recognized. Try speaking closer to the microphone.");
}

// The sentence depends on the step as well as the code: -2 means missing audio features during
// transcription but gets the general sentence during language detection. The cancelled flag is
// looked at before the code, which is why -6 appears twice with different results.
TEST(RecognitionErrors, NameTheFailingStep) {
  using Step = LibraryError::Step;
  const std::string features =
      "Whisper could not calculate audio features from the recording. Confirm the recording contains speech, then try "
      "again; if this persists, restart the app and verify the selected Whisper model.";
  const std::string decoder =
      "Whisper's decoder setup or decoding failed for this recording. Restart the app and verify the selected Whisper "
      "model; if the problem persists, contact support with the native error code.";
  struct Case {
    LibraryError error;
    bool cancelled;
    // A prefix of the expected sentence, so a row can stop before the part that varies, such as
    // the native error code.
    std::string starts;
  };
  const Case cases[] = {
      {{Step::transcription, -6}, true, kCancelled},
      {{Step::spectrogram, 0}, false, features},
      {{Step::transcription, -2}, false, features},
      {{Step::transcription, -3}, false, "Whisper could not determine the language for the recording."},
      {{Step::transcription, -6}, false, "Whisper's CPU audio encoder failed (error -6)"},
      {{Step::transcription, -7}, false, decoder},
      {{Step::transcription, -8}, false, decoder},
      {{Step::transcription, -5}, false, "Local speech recognition failed: "},
      {{Step::language_detection, -2}, false, "Local speech recognition failed: "},
  };
  for (const auto& c : cases) {
    const std::string sentence = transcription_error_message(c.error, c.cancelled);
    EXPECT_TRUE(sentence.starts_with(c.starts)) << c.error.code << ": " << sentence;
  }
  EXPECT_TRUE(transcription_error_message({Step::transcription, -5}, false)
                  .ends_with(". Check the microphone recording and selected model."));
}

// Windows start 30 seconds apart, counted from the offset. With 31'000 ms the next start at 30'000
// leaves 1'000 ms and is skipped; with 32'000 ms it leaves 2'000 and is used. The same holds with
// an offset: 36'000 ms from 5'000 leaves 1'000 after 35'000. An offset past the end is pulled back
// to the last millisecond (9'000 of 5'000 becomes 4'999), and an empty recording still yields one
// window at 0 without wrapping below zero.
TEST(LanguageDetection, LooksAtAFurtherWindowOnlyWithTwoSecondsBeyondTheCurrentOne) {
  struct Case {
    std::uint64_t total_ms;
    std::uint64_t offset_ms;
    std::vector<std::uint64_t> starts;
  };
  const Case cases[] = {
      {31'000, 0, {0}},          {32'000, 0, {0, 30'000}},         {61'000, 0, {0, 30'000}},
      {62'000, 0, {0, 30'000, 60'000}}, {0, 0, {0}},               {5'000, 9'000, {4'999}},
      {40'000, 5'000, {5'000, 35'000}}, {36'000, 5'000, {5'000}},  {40'000, 1'000, {1'000, 31'000}},
  };
  for (const auto& c : cases) EXPECT_EQ(detection_windows(c.total_ms, c.offset_ms), c.starts) << c.total_ms;
}

// Both CPU loads report the same loadedOn value, so gpuFailed is what tells a machine without a
// GPU from one whose GPU load failed. With no graphics processor passed in, the backend stays CPU
// even in the gpu row.
TEST(RecognitionDeviceReport, FollowsTheMostRecentLoad) {
  struct Case {
    ModelLoad load;
    const char* json;
  };
  const Case cases[] = {
      {ModelLoad::none, R"({"backend":"CPU","graphicsProcessor":null,"loadedOn":null,"gpuFailed":false})"},
      {ModelLoad::gpu, R"({"backend":"CPU","graphicsProcessor":null,"loadedOn":"gpu","gpuFailed":false})"},
      {ModelLoad::cpu_without_gpu, R"({"backend":"CPU","graphicsProcessor":null,"loadedOn":"cpu","gpuFailed":false})"},
      {ModelLoad::cpu_after_gpu_failure,
       R"({"backend":"CPU","graphicsProcessor":null,"loadedOn":"cpu","gpuFailed":true})"},
  };
  // The dumped text is compared as a string, so key names, key order and explicit nulls are all
  // part of what is checked.
  for (const auto& c : cases) EXPECT_EQ(to_json(recognition_device_for(c.load, std::nullopt)).dump(), c.json);
  EXPECT_EQ(graphics_processor(), std::nullopt);  // this build has the CPU back end only
  const int threads = recognition_thread_count();
  EXPECT_GE(threads, 2);
  EXPECT_LE(threads, 8);
}

// A position in our table is used as whisper.cpp's language id, so both the length and the order
// must agree. Ids start at 0, hence the highest id plus one. A library update that adds or moves a
// language fails here.
TEST(RecognitionLanguages, OurLanguageTableIsWhisperCpps) {
  ASSERT_EQ(voice_language::kWhisperLanguages.size(), static_cast<std::size_t>(whisper_lang_max_id()) + 1);
  for (std::size_t id = 0; id < voice_language::kWhisperLanguages.size(); ++id) {
    // The copy into std::string guarantees the terminating null that the C function needs; the
    // temporary lives until the call has returned.
    EXPECT_EQ(whisper_lang_id(std::string(voice_language::kWhisperLanguages[id]).c_str()), static_cast<int>(id));
  }
}

// A generated model and a spoken phrase, shared by the tests that run whisper.cpp.
class GeneratedModel : public testing::Test {
 protected:
  // Runs once for the whole suite, so the model and the speech are generated a single time. The
  // order matters: the spoken file is read back, resampled to the recognition rate, and those same
  // samples are then written out for whisper-cli.
  static void SetUpTestSuite() {
    folder_ = new testing_files::TemporaryDirectory();
    model_path_ = folder_->path() / "model.bin";
    ASSERT_TRUE(testing_support::write_whisper_model(model_path_));
    const fs::path spoken = folder_->path() / "phrase.wav";
    ASSERT_TRUE(testing_support::speak_to_wav(spoken, "Open the project settings and run the tests"));
    auto audio = testing_support::read_pcm16_wav(spoken);
    ASSERT_TRUE(audio);
    phrase_ = new std::vector<float>(resample_mono(audio->samples, audio->sample_rate, kRecognitionSampleRate));
    phrase_wav_ = folder_->path() / "phrase-16k.wav";
    // whisper-cli reads this file while the library calls get the samples directly. Both must hold
    // the same audio, or comparing their segments would mean nothing.
    ASSERT_TRUE(testing_support::write_float_wav(phrase_wav_, *phrase_, kRecognitionSampleRate));
  }
  // Deleting a null pointer does nothing, so this also works when the setup stopped before the
  // phrase was made.
  static void TearDownTestSuite() {
    delete phrase_;
    delete folder_;
  }

  // Returns null after recording a failure, because gtest's ASSERT macros cannot be used in a
  // function that returns a value. Callers therefore assert on the result before using it.
  static WhisperModel load() {
    auto model = load_model(model_path_);
    EXPECT_TRUE(model) << model.error();
    return model ? *model : nullptr;
  }

  // The segment texts whisper-cli writes for the phrase, one per line.
  static std::string whisper_cli_segments(const std::string& extra_flags) {
    // whisper-cli adds .txt to this prefix itself. Each call overwrites the same file, so the text
    // is read back before the function returns.
    const fs::path prefix = folder_->path() / "cli";
    // The flags have to match how decode_segments runs: a beam size and best-of of 1, no GPU, no
    // flash attention and the same thread count. If a decoding setting changes on one side, the
    // segment comparison can fail although neither side is broken. The extra flags go in unquoted
    // so they can hold several arguments; the caller quotes values that contain spaces.
    const std::string command = fmt::format(
        "'{}' -m '{}' -f '{}' -l en -t {} -bs 1 -bo 1 -nth 0.6 -sns -nfa -ng -np -otxt -of '{}' {} >/dev/null 2>&1",
        QB_WHISPER_CLI, model_path_.string(), phrase_wav_.string(), recognition_thread_count(), prefix.string(),
        extra_flags);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(prefix.string() + ".txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Ends each segment with a newline and keeps its leading space, which is the layout of
  // whisper-cli's text output, so the two strings can be compared directly.
  static std::string joined_lines(const std::vector<RawSegment>& segments) {
    std::string lines;
    for (const auto& segment : segments) lines += segment.text + "\n";
    return lines;
  }

  // Static because gtest builds a new fixture object for each test. Plain pointers let
  // TearDownTestSuite choose when the folder and samples go, instead of leaving it to program
  // exit.
  static inline testing_files::TemporaryDirectory* folder_ = nullptr;
  static inline fs::path model_path_;
  static inline fs::path phrase_wav_;
  static inline std::vector<float>* phrase_ = nullptr;
};

// The device report follows the latest load in the process, so the load has to come before the
// report is read.
TEST_F(GeneratedModel, LoadsOnTheCpu) {
  ASSERT_TRUE(load());
  EXPECT_EQ(to_json(recognition_device()).dump(),
            R"({"backend":"CPU","graphicsProcessor":null,"loadedOn":"cpu","gpuFailed":false})");
}

TEST_F(GeneratedModel, DecodesTheSameSegmentsAsWhisperCli) {
  auto model = load();
  ASSERT_TRUE(model);
  auto segments = decode_segments(model, *phrase_, "en", std::nullopt, true, fresh_token());
  ASSERT_TRUE(segments) << segments.error();
  // Without this check, two empty results would compare equal and the test would pass without
  // decoding anything.
  ASSERT_FALSE(segments->empty());
  EXPECT_EQ(joined_lines(*segments), whisper_cli_segments(""));
  for (const auto& segment : *segments) {
    EXPECT_GE(segment.no_speech_probability, 0.0F);
    EXPECT_LE(segment.no_speech_probability, 1.0F);
    for (float p : segment.text_token_probabilities) EXPECT_TRUE(p >= 0.0F && p <= 1.0F) << p;
  }

  const std::string vocabulary = "Quorbital roadmap";
  auto prompted = decode_segments(model, *phrase_, "en", vocabulary, true, fresh_token());
  ASSERT_TRUE(prompted) << prompted.error();
  // The vocabulary must reach the decoder the way whisper-cli's --prompt does; the single quotes
  // keep its two words one argument.
  EXPECT_EQ(joined_lines(*prompted), whisper_cli_segments("--prompt '" + vocabulary + "'"));
}

TEST_F(GeneratedModel, ABlankVocabularyIsNoPrompt) {
  auto model = load();
  ASSERT_TRUE(model);
  auto plain = decode_segments(model, *phrase_, "en", std::nullopt, true, fresh_token());
  auto blank = decode_segments(model, *phrase_, "en", std::string("   "), true, fresh_token());
  ASSERT_TRUE(plain && blank);
  EXPECT_EQ(joined_lines(*plain), joined_lines(*blank));
}

// Covers a token set before the start, one set from another thread during the run, and language
// detection with a token that is already set. All three must end in the same sentence.
TEST_F(GeneratedModel, ACancelBeforeOrDuringTheDecodeEndsIt) {
  auto model = load();
  ASSERT_TRUE(model);
  auto before = fresh_token();
  before->store(true);
  auto cancelled = transcribe_in(model, *phrase_, "en", std::nullopt, true, before);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), kCancelled);

  // Eight copies of the phrase make the decode long enough to still be running when the flag is
  // set after 30 ms.
  std::vector<float> long_audio;
  for (int i = 0; i < 8; ++i) long_audio.insert(long_audio.end(), phrase_->begin(), phrase_->end());
  auto during = fresh_token();
  // The token is captured by value, so the thread shares ownership of the flag.
  std::thread canceller([during] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    during->store(true, std::memory_order_release);
  });
  auto stopped = transcribe_in(model, long_audio, "en", std::nullopt, true, during);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  canceller.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kCancelled);

  auto detection = detect_language(model, *phrase_, 0, {"en", "de"}, before);
  ASSERT_FALSE(detection);
  EXPECT_EQ(detection.error(), kCancelled);
}

// The unknown code xx gets no score, which leaves two entries. Their probabilities are scaled to
// add up to 1 over the candidates alone, and the likelier language comes first.
TEST_F(GeneratedModel, DetectionScoresOnlyTheCandidates) {
  auto model = load();
  ASSERT_TRUE(model);
  auto scores = detect_language(model, *phrase_, 0, {"de", "en", "xx"}, fresh_token());
  ASSERT_TRUE(scores) << scores.error();
  ASSERT_EQ(scores->size(), 2U);
  float total = 0.0F;
  for (const auto& [language, probability] : scores->pairs()) {
    EXPECT_TRUE(language == "de" || language == "en") << language;
    total += probability;
  }
  EXPECT_NEAR(total, 1.0F, 1e-5F);
  EXPECT_GE((*scores)[0].second, (*scores)[1].second);
}

TEST_F(GeneratedModel, AnUtteranceIsDecodedInACandidateLanguage) {
  const RecognitionOptions options{{"en", "de"}, std::nullopt, 0, std::nullopt};
  voice_language::SessionLanguage session("en");
  auto transcript = transcribe_audio(model_path_, *phrase_, options, session, fresh_token());
  // The generated weights need not produce usable text, so an empty recognition is accepted, but
  // no other error is.
  if (!transcript) {
    EXPECT_EQ(transcript.error(), "No speech was recognized. Try speaking closer to the microphone.");
    return;
  }
  ASSERT_TRUE(transcript->language);
  EXPECT_TRUE(*transcript->language == "en" || *transcript->language == "de") << *transcript->language;
  EXPECT_TRUE(session.language == "en" || session.language == "de");

  // Here a language is named outright, and it must win over detection and over what the session
  // holds from the first call.
  const RecognitionOptions forced{{"en", "de"}, std::string("de"), 0, std::nullopt};
  auto in_german = transcribe_audio(model_path_, *phrase_, forced, session, fresh_token());
  if (in_german) {
    EXPECT_EQ(in_german->language, "de");
  }
}

// The three passes share one state object, so each starts from the language the previous one left.
// A transcript has to carry the language that state holds after the pass.
TEST_F(GeneratedModel, PartialPassesDetectUntilTheLanguageSettles) {
  auto model = load();
  ASSERT_TRUE(model);
  const RecognitionOptions options{{"en", "de"}, std::nullopt, 0, std::nullopt};
  voice_language::PartialLanguage partial("en");
  for (int pass = 0; pass < 3; ++pass) {
    auto transcript = recognize_partial(model, *phrase_, options, partial, fresh_token());
    if (transcript) {
      EXPECT_EQ(transcript->language, partial.language);
    } else {
      EXPECT_EQ(transcript.error(), "No speech was recognized. Try speaking closer to the microphone.");
    }
  }
  EXPECT_TRUE(partial.language == "en" || partial.language == "de");

  // A forced language is used for the decode but leaves the detection state alone: the state still
  // says en and has no change pending.
  voice_language::PartialLanguage forced("en");
  auto in_german = recognize_partial(model, *phrase_, {{"en", "de"}, std::string("de"), 0, std::nullopt}, forced,
                                     fresh_token());
  if (in_german) {
    EXPECT_EQ(in_german->language, "de");
  }
  EXPECT_EQ(forced.language, "en");
  EXPECT_FALSE(forced.pending);
}

TEST_F(GeneratedModel, TextThatIsNotUtf8IsRefused) {
  // The same weights decode the same tokens; here every word token carries bytes that are not
  // UTF-8: an encoded surrogate, an overlong encoding, a code point beyond U+10FFFF.
  for (const char* suffix : {"\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
    const fs::path path = folder_->path() / "not-utf8.bin";
    ASSERT_TRUE(testing_support::write_whisper_model(path, {}, 7, suffix));
    auto model = load_model(path);
    ASSERT_TRUE(model) << model.error();
    auto segments = decode_segments(*model, *phrase_, "en", std::nullopt, true, fresh_token());
    ASSERT_FALSE(segments) << joined_lines(*segments);
    EXPECT_EQ(segments.error(), "Unable to decode local speech recognition text.");
  }
  // The opposite case: valid sequences of two, three and four bytes must come through unchanged,
  // so the check refuses malformed text and not simply text beyond ASCII.
  const fs::path accented = folder_->path() / "accented.bin";
  ASSERT_TRUE(testing_support::write_whisper_model(accented, {}, 7, "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xA4"));
  auto model = load_model(accented);
  ASSERT_TRUE(model) << model.error();
  auto segments = decode_segments(*model, *phrase_, "en", std::nullopt, true, fresh_token());
  ASSERT_TRUE(segments) << segments.error();
  EXPECT_NE(joined_lines(*segments).find("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xA4"), std::string::npos);
}

// A failed load must leave the record of the last successful one as it was. The good load comes
// first so that there is such a record to preserve. The damage is done to a copy, because the
// other tests share the original file.
TEST_F(GeneratedModel, ATruncatedFileCannotBeLoaded) {
  ASSERT_TRUE(load());
  const auto before = MODEL_LOAD.load();
  const fs::path truncated = folder_->path() / "truncated.bin";
  fs::copy_file(model_path_, truncated, fs::copy_options::overwrite_existing);
  fs::resize_file(truncated, fs::file_size(model_path_) / 2);
  voice_language::SessionLanguage session("en");
  auto transcript = transcribe_audio(truncated, *phrase_, {{"en"}, std::nullopt, 0, std::nullopt}, session,
                                     fresh_token());
  ASSERT_FALSE(transcript);
  EXPECT_EQ(transcript.error(), "Unable to load the selected local Whisper model.");
  EXPECT_EQ(MODEL_LOAD.load(), before);
}

// The phrase model decodes its one phrase from spoken audio, with and without a vocabulary hint,
// through detection, partial passes and the final decode, and nothing of it is dropped.
TEST_F(GeneratedModel, APhraseModelGivesItsPhraseBackForSpeech) {
  const fs::path phrase_model = folder_->path() / "phrase-model.bin";
  ASSERT_TRUE(testing_support::write_phrase_whisper_model(phrase_model, "what changed today"));
  auto model = load_model(phrase_model);
  ASSERT_TRUE(model) << model.error();

  const std::optional<std::string> vocabularies[] = {std::nullopt, std::string("Quorbital roadmap")};
  for (const auto& vocabulary : vocabularies) {
    SCOPED_TRACE(vocabulary.value_or("no vocabulary"));
    auto segments = decode_segments(*model, *phrase_, "en", vocabulary, true, fresh_token());
    ASSERT_TRUE(segments) << segments.error();
    ASSERT_EQ(segments->size(), 1U);
    // The raw segment keeps the leading space of its first token; the finished transcript below
    // has it trimmed.
    EXPECT_EQ((*segments)[0].text, " what changed today");
    EXPECT_LT((*segments)[0].no_speech_probability, 0.01F);
    // One token per word, so three probabilities for the three words.
    ASSERT_EQ((*segments)[0].text_token_probabilities.size(), 3U);
    for (float p : (*segments)[0].text_token_probabilities) EXPECT_GT(p, 0.99F);

    // The session starts in de and de is also the first candidate, so the en expected below can
    // only come from detection, not from a default.
    const RecognitionOptions options{{"de", "en"}, std::nullopt, 0, vocabulary};
    voice_language::SessionLanguage session("de");
    auto transcript = transcribe_audio(phrase_model, *phrase_, options, session, fresh_token());
    ASSERT_TRUE(transcript) << transcript.error();
    EXPECT_EQ(transcript->text, "what changed today");
    EXPECT_EQ(transcript->language, "en");
    EXPECT_GT(transcript->confidence, 0.99F);

    voice_language::PartialLanguage partial("de");
    auto partial_text = recognize_partial(*model, *phrase_, options, partial, fresh_token());
    ASSERT_TRUE(partial_text) << partial_text.error();
    EXPECT_EQ(partial_text->text, "what changed today");
  }
}

// An empty phrase, one of blanks alone and one of 60 words must all be refused, and a refusal must
// leave no file behind. Words are split on runs of spaces, so blanks at the ends or doubled in the
// middle create no empty words.
TEST(PhraseModelWriter, RefusesAPhraseWithoutWordsOrWithMoreThanTheChainHolds) {
  testing_files::TemporaryDirectory folder;
  std::string too_long;
  for (int word = 0; word < 60; ++word) too_long += " word";
  for (const std::string& phrase : {std::string(), std::string("   "), too_long}) {
    EXPECT_FALSE(testing_support::write_phrase_whisper_model(folder.path() / "model.bin", phrase)) << phrase;
  }
  EXPECT_FALSE(fs::exists(folder.path() / "model.bin"));
  EXPECT_EQ(testing_support::phrase_words("  open  the door "), (std::vector<std::string>{"open", "the", "door"}));
}

}  // namespace
}  // namespace qb::voice_recognition
