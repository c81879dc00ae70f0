// The model store in temporary folders: catalog rows, the saved selection, the integrity check
// of the chosen Whisper file with its marker, and a selection file that is never seen half
// written or missing.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "file_test_support.hpp"
#include "voice_models/model_store.hpp"

namespace qb::voice_models {
namespace {

using testing_files::TemporaryDirectory;

// Checks the voice model store through the files it reads and writes. Tests put model files, a
// selection file or a marker under a temporary root, call the store's functions with a model table
// and that root, and compare the results, the exact error sentences and the files left behind. The
// fixture's table keeps real model ids but swaps one Whisper row's file for a tiny one, so hashing
// is quick and its true digest is known. The state shared between calls lives on disk:
// `selection.json` holds the chosen pair, and `.verified` records a passed integrity check. The
// last test runs a reader thread against a stream of saves.
const std::string kDamaged =
    "The selected local Whisper model is damaged or incomplete. Open Audio settings and download the model again.";

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // next line of a test reads it. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string. Binary mode keeps line ends as they are,
// which matters when a marker is compared to the byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Content of the stand-in Whisper file; the test table pins its true size and digest.
constexpr std::string_view kGoodContent = "a small stand-in for a Whisper model file";

// GoogleTest builds a fresh fixture for each test, so a test starts with the small Whisper file in
// place but with neither a marker nor a selection file.
class ModelStore : public testing::Test {
 protected:
  // The built-in table with three Whisper rows: the stand-in file, an English-only model and the default.
  void SetUp() override {
    // The file is written first and hashed from disk, so the digest in the table belongs to the
    // bytes the store will read.
    auto digest = sha256_file(write_good_model());
    ASSERT_TRUE(digest) << digest.error();
    digest_ = *digest;
    // The row keeps its built-in id and changes just the file name, size and digest, so the tests
    // can use the id "whisper-tiny-multilingual".
    whisper_[0] = builtin_voice_models().whisper[0];
    whisper_[0].file_name = "model.bin";
    whisper_[0].size = kGoodContent.size();
    whisper_[0].sha256 = digest_;
    whisper_[1] = builtin_voice_models().whisper[3];
    // The default model needs a row here, since a missing selection file makes the store answer
    // with the default pair.
    whisper_[2] = builtin_voice_models().whisper[4];  // the default recognition model
    table_ = builtin_voice_models();
    table_.whisper = whisper_;
  }

  fs::path write_good_model() {
    const fs::path model = root() / "whisper-tiny-multilingual" / "model.bin";
    write_file(model, std::string(kGoodContent));
    return model;
  }
  fs::path root() const { return folder_.path() / "voice-models"; }
  fs::path marker() const { return root() / "whisper-tiny-multilingual" / ".verified"; }
  // The marker is the digest, a colon and the size in bytes, with no line end. The test content
  // has 41 characters, so the text ends in ":41".
  std::string expected_marker() const { return digest_ + ":" + std::to_string(kGoodContent.size()); }

  TemporaryDirectory folder_;
  std::string digest_;
  std::array<WhisperModelDefinition, 3> whisper_{};
  VoiceModelTable table_;
};

TEST(VoiceModelCatalog, HasTheThirtyEightRowsInOrderWithTheirSizes) {
  TemporaryDirectory folder;
  auto rows = catalog(builtin_voice_models(), folder.path());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 38U);
  const auto json = to_json(*rows);
  EXPECT_EQ(json[0].dump(),
            R"({"modelId":"whisper-tiny-multilingual","kind":"speech-to-text","language":"multi","name":"Whisper Tiny Multilingual","description":"Automatic language detection and offline speech recognition across 99 languages.","downloaded":false,"selected":false,"downloadBytes":77691713,"downloadGroup":null})");
  // The folder is empty, so there is no saved selection and the default pair is what shows as
  // selected, although neither model is downloaded.
  EXPECT_EQ(json[4]["selected"], true);   // the default recognition model
  EXPECT_EQ(json[8]["selected"], true);   // the default voice
  // This voice needs two downloads, and the row reports their sum, 27,405,019 bytes.
  EXPECT_EQ(json[9]["downloadBytes"], 21'099'246 + 6'305'773);
  EXPECT_EQ(json[22]["modelId"], "kokoro-heart-us");
  EXPECT_EQ(json[22]["downloadGroup"], "kokoro-voices");
  EXPECT_EQ(json[22]["downloadBytes"], 349'886'476);
  // The 15 Kokoro voices start at row 22, which puts the speech detector right behind them: 22 +
  // 15 = 37.
  EXPECT_EQ(json[37].dump(),
            R"({"modelId":"speech-detector","kind":"speech-detector","language":null,"name":"Speech detector","description":"Tells speech from other sound, so a notification or music is not taken for words.","downloaded":false,"selected":false,"downloadBytes":2313101,"downloadGroup":null})");
  std::set<std::string> ids;
  for (const auto& row : *rows) ids.insert(row.model_id);
  // A set drops duplicates, so a count equal to the number of rows means that no id occurs twice.
  EXPECT_EQ(ids.size(), 38U);
  for (const auto& model : builtin_voice_models().whisper) {
    // A SHA-256 digest is 32 bytes, which is 64 hexadecimal digits.
    EXPECT_EQ(model.sha256.size(), 64U) << model.id;
    EXPECT_TRUE(model.url.starts_with("https://")) << model.id;
  }
}

TEST(VoiceModelCatalog, KokoroVoicesCarryTheirSpeakersAndLexicons) {
  const auto& table = builtin_voice_models();
  ASSERT_EQ(table.kokoro.size(), 15U);
  const auto* emma = table.voice_by_id("kokoro-emma-gb");
  ASSERT_NE(emma, nullptr);
  EXPECT_EQ(emma->espeak_voice, "en");
  EXPECT_EQ(emma->speaker_id, 21U);
  EXPECT_EQ(emma->lexicon, KokoroLexicon::uk_english);
  EXPECT_EQ(table.voice_by_id("kokoro-alex-pt")->espeak_voice, "pt-br");
  // An id without a row gives a null pointer, so callers have to check before they use the voice.
  EXPECT_EQ(table.voice_by_id("Kokoro-Heart-US"), nullptr);  // ids are case-sensitive
}

TEST_F(ModelStore, DownloadedFollowsEachKindsRule) {
  // Piper: the three files (and the lexicon for the voice that has one).
  write_file(root() / "sherpa-piper-ryan-us-medium-int8" / "en_US-ryan-medium.onnx", "x");
  write_file(root() / "sherpa-piper-ryan-us-medium-int8" / "en_US-ryan-medium.onnx.json", "x");
  write_file(root() / "sherpa-piper-ryan-us-medium-int8" / "tokens.txt", "x");
  // These are the same three kinds of file that complete the voice above. This voice also has a
  // lexicon, which is left out here so that the row must stay not downloaded.
  for (auto file : {"en_US-amy-low.onnx", "en_US-amy-low.onnx.json", "tokens.txt"}) {
    write_file(root() / "sherpa-piper-amy-low-int8" / file, "x");
  }
  for (auto file : {"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt", "lexicon-gb-en.txt"}) {
    write_file(root() / "kokoro-voices" / file, "x");
  }
  // The detector is judged by its exact size of 2,313,101 bytes. The content is filler, and below
  // one byte less and one byte more both fail.
  write_file(root() / "speech-detector" / "silero_vad_v5.onnx", std::string(2'313'101, 'v'));
  auto rows = catalog(table_, root());
  ASSERT_TRUE(rows) << rows.error();
  // The lambda holds `rows` by reference, so after the second catalog call it answers from the new
  // rows. An unknown id is reported as a failure instead of passing for "not downloaded".
  const auto downloaded = [&](std::string_view id) {
    for (const auto& row : *rows) {
      if (row.model_id == id) return row.downloaded;
    }
    ADD_FAILURE() << id;
    return false;
  };
  EXPECT_TRUE(downloaded("whisper-tiny-multilingual"));  // exact size, nothing hashed
  EXPECT_TRUE(downloaded("sherpa-piper-ryan-us-medium-int8"));
  EXPECT_FALSE(downloaded("sherpa-piper-amy-low-int8"));  // no lexicon yet
  EXPECT_TRUE(downloaded("kokoro-omega-hi"));
  EXPECT_TRUE(downloaded("speech-detector"));
  // Listing compares sizes and does not verify content, so it must not leave a marker behind.
  EXPECT_FALSE(fs::exists(marker()));

  // The Kokoro voices share one folder, so losing the British lexicon takes the American voice out
  // of the downloaded state too.
  fs::remove(root() / "kokoro-voices" / "lexicon-gb-en.txt");
  write_file(root() / "speech-detector" / "silero_vad_v5.onnx", std::string(2'313'100, 'v'));
  write_file(root() / "whisper-tiny-multilingual" / "model.bin", "short");
  rows = catalog(table_, root());
  ASSERT_TRUE(rows);
  for (auto id : {"kokoro-heart-us", "kokoro-emma-gb", "speech-detector", "whisper-tiny-multilingual"}) {
    EXPECT_FALSE(downloaded(id)) << id;
  }
  // The selected Kokoro voice still needs only its model, tokens and voices.
  EXPECT_TRUE(require_text_to_speech_model(table_, root(), {"whisper-base-en", "kokoro-emma-gb"}));
  write_file(root() / "speech-detector" / "silero_vad_v5.onnx", std::string(2'313'102, 'v'));
  EXPECT_FALSE(speech_detector_model(table_, root()));
}

TEST_F(ModelStore, WithoutASelectionFileEveryReaderGetsTheDefaultPair) {
  auto selection = read_selection(table_, root());
  ASSERT_TRUE(selection);
  EXPECT_EQ(*selection, (VoiceModelSelection{"whisper-small-multilingual", "sherpa-piper-ryan-us-medium-int8"}));
  // Reading falls back to the defaults without saving them.
  EXPECT_FALSE(fs::exists(root() / "selection.json"));
}

TEST_F(ModelStore, DamagedSelectionFilesBlockTheCatalogAndSelecting) {
  struct Case {
    const char* content;
    const char* sentence;
  };
  // The first three cases fail on form and share one sentence. The last two are well formed but
  // name unusable ids: one pair is unknown, and the other offers the speech detector, a real
  // catalog id, as a voice.
  const Case cases[] = {
      {"{}", "The saved local voice model selection is invalid."},
      {"not json", "The saved local voice model selection is invalid."},
      {R"({"speechToText":"whisper-base-en"})", "The saved local voice model selection is invalid."},
      {R"({"speechToText":"nope","textToSpeech":"nada"})", "Choose a supported local speech recognition model."},
      {R"({"speechToText":"whisper-base-en","textToSpeech":"speech-detector"})",
       "Choose a supported local speech synthesis model."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(root() / "selection.json", c.content);
    auto rows = catalog(table_, root());
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), c.sentence);
    // A new choice replaces one half of the saved pair, so an unreadable pair blocks it. This
    // voice has no files here either, yet the error is about the selection, which shows that the
    // saved pair is read first.
    auto selected = select_model(table_, root(), "sherpa-piper-amy-low-int8");
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error(), c.sentence);
  }
}

TEST_F(ModelStore, ExtraKeysAreIgnoredAndARewriteDropsThem) {
  write_file(root() / "selection.json",
             R"({"speechToText":"whisper-tiny-multilingual","textToSpeech":"kokoro-heart-us","extra":1})");
  // The lexicons are left out on purpose: selecting a Kokoro voice needs these three files,
  // although the catalog would not call it downloaded without the lexicons.
  for (auto file : {"model.onnx", "voices.bin", "tokens.txt"}) write_file(root() / "kokoro-voices" / file, "x");
  auto selected = select_model(table_, root(), "kokoro-emma-gb");
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(read_file(root() / "selection.json"),
            R"({"speechToText":"whisper-tiny-multilingual","textToSpeech":"kokoro-emma-gb"})");
  // A finished save must not leave its temporary file behind.
  EXPECT_FALSE(fs::exists(root() / "selection.json.tmp"));
}

TEST_F(ModelStore, SelectingRefusesWhatCannotBeUsed) {
  // The detector has a catalog row, but it is neither a recognition model nor a voice, so it
  // cannot take either place in the pair.
  auto detector = select_model(table_, root(), "speech-detector");
  ASSERT_FALSE(detector);
  EXPECT_EQ(detector.error(), "Choose a model from the supported local voice catalog.");

  auto missing = select_model(table_, root(), "whisper-base-en");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The selected local speech recognition model is unavailable at " +
                                 (root() / "whisper-base-en" / "ggml-base.en.bin").string() +
                                 ". Open Audio settings and download the selected model.");
  auto voice = select_model(table_, root(), "sherpa-piper-amy-low-int8");
  ASSERT_FALSE(voice);
  EXPECT_EQ(voice.error(), "The selected local speech synthesis model is unavailable at " +
                               (root() / "sherpa-piper-amy-low-int8" / "en_US-amy-low.onnx").string() +
                               ". Open Audio settings and download the selected model.");
  // A refused choice saves nothing, so the default pair stays in force.
  EXPECT_FALSE(fs::exists(root() / "selection.json"));
}

TEST_F(ModelStore, AVerifiedModelIsSelectedAndMarked) {
  write_file(root() / "selection.json",
             R"({"speechToText":"whisper-base-en","textToSpeech":"sherpa-piper-ryan-us-medium-int8"})");
  auto selected = select_model(table_, root(), "whisper-tiny-multilingual");
  ASSERT_TRUE(selected) << selected.error();
  // Only the recognition half changes. The voice is carried over from the saved pair, and the
  // missing files of that voice do not stop the selection.
  EXPECT_EQ(*selected, (VoiceModelSelection{"whisper-tiny-multilingual", "sherpa-piper-ryan-us-medium-int8"}));
  EXPECT_EQ(read_file(marker()), expected_marker());
  EXPECT_EQ(nlohmann::json(to_json(*selected)).dump(),
            R"({"speechToText":"whisper-tiny-multilingual","textToSpeech":"sherpa-piper-ryan-us-medium-int8"})");
}

TEST_F(ModelStore, ARightSizedWrongFileIsDamagedAndNeverMarked) {
  write_file(root() / "whisper-tiny-multilingual" / "model.bin", std::string(kGoodContent.size(), 'z'));
  auto rows = catalog(table_, root());
  ASSERT_TRUE(rows);
  // The 41 bytes of "z" have the right size, which is enough for the catalog. Selecting hashes the
  // file, finds another digest, and must leave neither a marker nor a selection.
  EXPECT_TRUE((*rows)[0].downloaded);
  auto selected = select_model(table_, root(), "whisper-tiny-multilingual");
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error(), kDamaged);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(root() / "selection.json"));
}

TEST_F(ModelStore, TheMarkerSkipsHashingOnlyWhenItMatchesExactly) {
  const VoiceModelSelection selection{"whisper-tiny-multilingual", "sherpa-piper-ryan-us-medium-int8"};
  // A marker with a line end does not count: the file is hashed again and the marker rewritten.
  write_file(marker(), expected_marker() + "\n");
  // The model file is still intact, so the new hash matches and the call succeeds while it
  // replaces the marker.
  ASSERT_TRUE(require_speech_to_text_model(table_, root(), selection));
  EXPECT_EQ(read_file(marker()), expected_marker());

  // With a matching marker the content is not read: even a changed file of the right size passes.
  write_file(root() / "whisper-tiny-multilingual" / "model.bin", std::string(kGoodContent.size(), 'z'));
  EXPECT_TRUE(require_speech_to_text_model(table_, root(), selection));
  // A wrong size always goes the slow way.
  write_file(root() / "whisper-tiny-multilingual" / "model.bin", "short");
  // The matching marker is still there, but the file now has 5 bytes instead of 41, so the marker
  // does not help it.
  auto damaged = require_speech_to_text_model(table_, root(), selection);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), kDamaged);
}

TEST_F(ModelStore, PathsAndVoiceKeysFollowTheSelection) {
  // Paths are worked out from the table and the root alone: no voice files exist in this test.
  auto piper = model_paths(table_, root(), {"whisper-base-en", "sherpa-piper-amy-low-int8"});
  ASSERT_TRUE(piper);
  EXPECT_EQ(piper->tts_data, root() / "sherpa-piper-amy-low-int8" / "en_US-amy-low.onnx.json");
  EXPECT_EQ(piper->lexicon, root() / "sherpa-piper-amy-low-int8" / "lexicon-en-us.txt");
  EXPECT_EQ(piper->voice_key(), (root() / "sherpa-piper-amy-low-int8" / "en_US-amy-low.onnx").string());
  auto ryan = model_paths(table_, root(), {"whisper-base-en", "sherpa-piper-ryan-us-medium-int8"});
  ASSERT_TRUE(ryan);
  EXPECT_FALSE(ryan->lexicon);
  EXPECT_NE(ryan->voice_key(), piper->voice_key());

  auto heart = model_paths(table_, root(), {"whisper-base-en", "kokoro-heart-us"});
  auto emma = model_paths(table_, root(), {"whisper-base-en", "kokoro-emma-gb"});
  ASSERT_TRUE(heart && emma);
  // Kokoro voices share one model file, so its path could not tell them apart. Their key is the
  // voice id, while a Piper voice, with a model of its own, uses the model's path.
  EXPECT_EQ(heart->tts_model, emma->tts_model);
  EXPECT_EQ(heart->voice_key(), "kokoro-heart-us");
  EXPECT_EQ(emma->voice_key(), "kokoro-emma-gb");
  EXPECT_EQ(std::get<KokoroEngine>(emma->engine).speaker_id, 21U);
  EXPECT_EQ(emma->tts_data, root() / "kokoro-voices");

  // The English-only model fixes the language. An id without a row gives no language rather than
  // an error.
  EXPECT_EQ(speech_to_text_language(table_, "whisper-base-en"), "en");
  EXPECT_EQ(speech_to_text_language(table_, "whisper-base-multilingual"), std::nullopt);
  EXPECT_EQ(speech_to_text_language(table_, "unknown"), std::nullopt);
}

TEST_F(ModelStore, AFailedSaveKeepsThePreviousSelection) {
  const VoiceModelSelection first{"whisper-tiny-multilingual", "kokoro-heart-us"};
  ASSERT_TRUE(write_selection(table_, root(), first));
  {
    // Files cannot grow while this object lives. The inner block ends that state before the
    // selection is read back.
    testing_files::WithoutFileGrowth full_disk;
    auto saved = write_selection(table_, root(), {"whisper-base-en", "kokoro-emma-gb"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Unable to save local voice model selection.");
  }
  auto kept = read_selection(table_, root());
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, first);
}

TEST_F(ModelStore, AReaderNeverSeesTheDefaultPairOrAHalfWrittenFile) {
  const VoiceModelSelection a{"whisper-tiny-multilingual", "kokoro-heart-us"};
  // Neither pair equals the default one, so a moment without a selection file would show up in the
  // reader as an unexpected pair.
  const VoiceModelSelection b{"whisper-base-en", "sherpa-piper-amy-low-int8"};
  ASSERT_TRUE(write_selection(table_, root(), a));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  // The reader thread alone appends to this, and the test looks at it after the join, so it needs
  // no lock.
  std::vector<std::string> unexpected;
  std::thread reader([&] {
    while (!done.load()) {
      auto seen = read_selection(table_, root());
      ++reads;
      if (!seen) {
        unexpected.push_back(seen.error());
      } else if (!(*seen == a) && !(*seen == b)) {
        unexpected.push_back(seen->speech_to_text + "/" + seen->text_to_speech);
      }
    }
  });
  // Round 0 writes `b` over the `a` saved above and later rounds alternate, so each save changes
  // the content.
  for (int round = 0; round < 400; ++round) ASSERT_TRUE(write_selection(table_, root(), round % 2 ? a : b));
  // The flag has to be set before the join, because the reader loops until it sees it.
  done = true;
  reader.join();
  // Without a single read the check below would pass without having tested anything.
  EXPECT_GT(reads.load(), 0);
  // GoogleTest evaluates the streamed text only when the check fails, so `front()` is not called
  // on an empty vector.
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " bad reads, first: " << unexpected.front();
}

}  // namespace
}  // namespace qb::voice_models
