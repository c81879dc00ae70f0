// The synthesis worker with sherpa-onnx on the generated Piper and Kokoro models.

#include <cmath>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech_models.hpp"
#include "voice_output/tts_worker.hpp"

namespace qb::voice_output {
namespace {

using speech_testing::kokoro_paths;
using speech_testing::piper_paths;

// Leaves the caller owning the running worker, which each test then passes to TtsWorker::shutdown.
// The worker leaves the result by move.
TtsWorker started(const voice_models::VoiceModelPaths& paths) {
  auto worker = TtsWorker::start(paths);
  EXPECT_TRUE(worker) << (worker ? "" : worker.error());
  return std::move(worker).value();
}

// A refused request is recorded as a failure and then counts as 0 samples. ASSERT_TRUE cannot
// stand here because it returns without a value, and this function has to give one to its callers
// and to the futures below.
std::size_t sample_count(const Result<SynthesizedAudio>& audio) {
  EXPECT_TRUE(audio) << (audio ? "" : audio.error());
  return audio ? audio->samples.size() : 0;
}

// The engine's own language wins and the catalog language is used only when the engine's is blank:
// "  " with " en " falls back to "en", which becomes "en-us". Names are trimmed, lower-cased and
// written with a hyphen, so "en_GB" gives "en-gb". The region is kept for "pt_BR" but dropped for
// "fr_FR". Two empty names give an empty voice.
TEST(EspeakVoiceName, FollowsTheEngineThenTheCatalogLanguage) {
  struct Case {
    const char* engine;
    const char* catalog;
    const char* voice;
  };
  for (const Case& c : std::vector<Case>{{"fr_FR", "fr", "fr"},
                                         {"", "en", "en-us"},
                                         {"  ", " en ", "en-us"},
                                         {"en_GB", "en", "en-gb"},
                                         {"pt_BR", "pt", "pt-br"},
                                         {" De ", "en", "de"},
                                         {"", "", ""}}) {
    EXPECT_EQ(espeak_voice_name(c.engine, c.catalog), c.voice) << c.engine << "/" << c.catalog;
  }
}

// The doubled slash in the first pair would make a plain string comparison fail. Keys that are
// voice names hold no slash and have to match as they are.
TEST(VoiceKeys, AreComparedAsPaths) {
  EXPECT_TRUE(same_voice_key("/models/a/model.onnx", "/models/a//model.onnx"));
  EXPECT_TRUE(same_voice_key("kokoro-heart-us", "kokoro-heart-us"));
  EXPECT_FALSE(same_voice_key("/models/a/model.onnx", "/models/b/model.onnx"));
  EXPECT_FALSE(same_voice_key("kokoro-heart-us", "kokoro-bella-us"));
}

TEST(TtsWorker, APiperVoiceSpeaksTheTextsPhonemesInOrder) {
  TtsWorker worker = started(piper_paths());
  // A Piper voice is known by the path of its model file, a Kokoro voice by its name, as the
  // Kokoro test below expects.
  EXPECT_EQ(worker.voice_key(), piper_paths().tts_model.string());
  auto shorter = worker.synthesize("Hi.", 1.0F);
  auto longer = worker.synthesize("Hello there, how are you doing today?", 1.0F);
  ASSERT_TRUE(shorter) << shorter.error();
  ASSERT_TRUE(longer) << longer.error();
  EXPECT_EQ(shorter->sample_rate, 22050U);
  EXPECT_GT(shorter->samples.size(), 256U);
  // The texts have 37 and 3 characters. The bound of three times the length shows that the audio
  // follows the text without fixing an exact duration.
  EXPECT_GT(longer->samples.size(), shorter->samples.size() * 3);
  float peak = 0;
  for (const float sample : longer->samples) peak = std::max(peak, std::fabs(sample));
  // Taking absolute values makes a negative peak count too. The loudest sample may lie between
  // 0.45 and 0.55.
  EXPECT_NEAR(peak, 0.5F, 0.05F);
  EXPECT_TRUE(TtsWorker::shutdown(std::move(worker)));
}

// The sample count of each text, measured alone first, identifies its reply later. This relies on
// one text giving the same count each time and on the three texts differing in length, so that a
// mixed-up reply shows as a wrong number.
TEST(TtsWorker, RequestsSentBackToBackAreAnsweredInOrder) {
  TtsWorker worker = started(piper_paths());
  std::vector<std::string> texts{"A.", "A much longer sentence than the first one.", "Mid length text."};
  std::vector<std::size_t> alone;
  for (const auto& text : texts) alone.push_back(sample_count(worker.synthesize(text, 1.0F)));
  std::vector<std::future<std::size_t>> replies;
  for (const auto& text : texts) {
    // std::launch::async gives each request its own thread; the default policy may put the call
    // off until get(), and the requests would then never overlap. The threads may reach the worker
    // in any order, so the check is that each caller receives the reply to its own text.
    replies.push_back(std::async(std::launch::async, [&worker, text] { return sample_count(worker.synthesize(text, 1.0F)); }));
  }
  // Every get() also waits for its thread, so no call still uses the worker when it is moved into
  // shutdown.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(replies[i].get(), alone[i]);
  EXPECT_TRUE(TtsWorker::shutdown(std::move(worker)));
}

TEST(TtsWorker, TextWithoutPhonemesIsRefusedWithTheEspeakVoice) {
  TtsWorker worker = started(piper_paths());
  for (const char* text : {"", "   "}) {
    auto audio = worker.synthesize(text, 1.0F);
    ASSERT_FALSE(audio) << text;
    // The sentence names the espeak voice "en-us", not a bare catalog language such as "en".
    EXPECT_EQ(audio.error(), "Unable to phonemize local speech for language en-us.");
  }
  // The worker keeps serving after a refused request.
  EXPECT_TRUE(worker.synthesize("Still here.", 1.0F));
  EXPECT_TRUE(TtsWorker::shutdown(std::move(worker)));
}

// The generated model plays back its inputs as samples: after the tone come the token ids divided
// by 1000, then a value of the speaker's style, and last the speed. A speed of 1.5 can be told
// apart from the 1.0 used in the other tests.
TEST(TtsWorker, AKokoroVoiceReceivesItsSymbolsSpeakerAndSpeed) {
  TtsWorker worker = started(kokoro_paths());
  EXPECT_EQ(worker.voice_key(), "kokoro-heart-us");
  auto audio = worker.synthesize("Hello there.", 1.5F);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->sample_rate, 24000U);
  // Half a second of tone comes first (generate_models.py), then what reached the model.
  constexpr std::size_t kTone = 12'000;
  ASSERT_GE(audio->samples.size(), kTone + 4);
  const std::vector<float> samples(audio->samples.begin() + kTone, audio->samples.end());
  EXPECT_FLOAT_EQ(samples.back(), 1.5F);
  EXPECT_NEAR(samples[samples.size() - 2], 0.03F, 1e-6);  // speaker 3 of voices.bin
  // The token ids of "həlˈO ðˈɛɹ." in the generated tokens.txt.
  std::vector<int> ids;
  // Rounding is needed because an id divided by 1000 is rarely exact as a float, and a plain cast
  // could drop 17 to 16. The bound i + 2 leaves out the style and speed values at the end.
  for (std::size_t i = 0; i + 2 < samples.size(); ++i) ids.push_back(static_cast<int>(std::lround(samples[i] * 1000)));
  ASSERT_GE(ids.size(), 3U);
  std::string received;
  const std::string symbols = " !,.:;?'-abcdefghijklmnopqrstuvwxyz";
  for (const int id : ids) {
    // Ids count from 1, so 'h', at index 16 of the 35 symbols, has id 17 and arrives as 0.017. Ids
    // outside 1 to 35 are skipped, which is why the checks look for single letters and not for the
    // whole phoneme text.
    if (id >= 1 && id <= static_cast<int>(symbols.size())) received += symbols[static_cast<std::size_t>(id - 1)];
  }
  EXPECT_NE(received.find('h'), std::string::npos) << received;
  EXPECT_NE(received.find('l'), std::string::npos) << received;
  EXPECT_NE(received.find('.'), std::string::npos) << received;
  EXPECT_TRUE(TtsWorker::shutdown(std::move(worker)));
}

TEST(TtsWorker, TheRecordingVoiceAnswersItsStoredSpeech) {
  TtsWorker worker = started(piper_paths("piper-recording"));
  auto audio = worker.synthesize("Hello there.", 1.0F);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->sample_rate, 22050U);
  // espeak-ng's own recording of the words: about a second of sound.
  EXPECT_GT(audio->samples.size(), 11025U);
  float energy = 0;
  for (const float sample : audio->samples) energy += sample * sample;
  // A mean square of 1e-4 is an effective level of 0.01, so a reply of the right length but silent
  // fails here.
  EXPECT_GT(energy / static_cast<float>(audio->samples.size()), 1e-4F);
  EXPECT_TRUE(TtsWorker::shutdown(std::move(worker)));
}

TEST(TtsWorker, StartFailuresAreAnsweredBySentence) {
  auto unknown_voice = TtsWorker::start(kokoro_paths("kokoro-retired-voice"));
  ASSERT_FALSE(unknown_voice);
  EXPECT_EQ(unknown_voice.error(), "Choose a supported local speech synthesis model.");

  auto missing_model = piper_paths();
  // Only the model path is replaced; the other Piper paths stay valid, so the failure comes from
  // the model.
  missing_model.tts_model = speech_testing::kModels / "piper" / "missing.onnx";
  auto missing = TtsWorker::start(missing_model);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Unable to load the selected local Sherpa-ONNX speech synthesis model.");

  auto no_symbols = kokoro_paths();
  // The Kokoro model stays in place while its data folder points to Piper's, so the start fails at
  // the pronunciation list.
  no_symbols.tts_data = speech_testing::kModels / "piper";
  auto unreadable = TtsWorker::start(no_symbols);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Unable to read the Kokoro pronunciation list.");
}

TEST(TtsWorker, ShuttingDownAnEndedWorkerFails) {
  TtsWorker worker = started(piper_paths());
  // Ownership passes to the new handle, whose shutdown succeeds. The old handle has to answer with
  // an error instead of waiting for a thread it no longer has.
  TtsWorker moved = std::move(worker);
  EXPECT_TRUE(TtsWorker::shutdown(std::move(moved)));
  // The moved-from handle has no thread and no queue left.
  auto again = TtsWorker::shutdown(std::move(worker));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "The local speech synthesis worker stopped unexpectedly.");
}

}  // namespace
}  // namespace qb::voice_output
