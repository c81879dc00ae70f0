// The Kokoro phonemizer on small model folders, with espeak-ng replaced by a recording fake so
// the rewrites and the batching show; one test with the real espeak-ng.

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "voice_kokoro/kokoro_phonemizer.hpp"

namespace qb::voice_kokoro {
namespace {

namespace fs = std::filesystem;
using testing_files::TemporaryDirectory;
using voice_models::KokoroLexicon;
using voice_models::KokoroVoice;

// The fourth value is the voice name passed to espeak, as the "|en-us" in the recorded calls
// shows. The last value chooses the pronunciation list and the set of rewrites.
constexpr KokoroVoice kUsVoice{"kokoro-test-us", "en", "Test", "en-us", 3, KokoroLexicon::us_english};
constexpr KokoroVoice kUkVoice{"kokoro-test-gb", "en", "Test", "en", 21, KokoroLexicon::uk_english};
// With no lexicon kind, text goes to espeak whole and no pronunciation list has to exist.
constexpr KokoroVoice kFrenchVoice{"kokoro-test-fr", "fr", "Test", "fr", 30, KokoroLexicon::none};

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every symbol the tests use, one a line; "!" is left out on purpose.
const char* const kTokens =
    " 0\n.\t1\n. 2\n, 3\n? 4\nh 5\nə 6\nl 7\nO 8\nw 9\nɜ 10\nɹ 11\nd 12\nz 13\nk 14\nA 15\nQ 16\nː 17\n"
    "j 18\nb 19\nɔ 20\nn 21\nʒ 22\nu 23\nt 24\ni 25\ns 26\nI 27\nab 28\n";

// A test fills `answers_` with what espeak should say, runs a phonemizer from make(), and reads
// from `calls_` what espeak was asked. The model folder is written anew for each test, so a test
// may delete or spoil its files.
class KokoroPhonemes : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(dir_.path() / "tokens.txt", kTokens);
    write_text(dir_.path() / "lexicon-us-en.txt",
               "hello həlO\nworld w ɜ ɹ l d\nit's ɪts\ncat kæt\ncat kat\ndog dɔg\n");
    write_text(dir_.path() / "lexicon-gb-en.txt", "hello həlQ\n");
  }

  KokoroPhonemizer make(const KokoroVoice& voice) {
    // The fake captures the fixture, so a phonemizer must not outlive its test. It looks up the
    // whole text it is given, so an answer counts only if the words were grouped and spelled
    // exactly as its key; other text gives an empty string.
    auto phonemizer = KokoroPhonemizer::create(voice, dir_.path(), [this](const std::string& text, const std::string& voice_name) {
      calls_.push_back(text + "|" + voice_name);
      const auto found = answers_.find(text);
      return found == answers_.end() ? std::string() : found->second;
    });
    EXPECT_TRUE(phonemizer) << (phonemizer ? "" : phonemizer.error());
    return std::move(phonemizer).value();
  }

  // A sequence holds the characters themselves and not the numbers from tokens.txt: "h" arrives as
  // its code point 104, not as 5. That is why it can be turned straight back into text.
  static std::u32string text_of(const std::vector<std::int32_t>& sequence) {
    return std::u32string(sequence.begin(), sequence.end());
  }

  TemporaryDirectory dir_;
  // One entry for each call, as "text|voice name", in the order of the calls.
  std::vector<std::string> calls_;
  std::map<std::string, std::string> answers_;
};

TEST_F(KokoroPhonemes, SymbolsAreOneCharacterTokensAndAnEmptyOneIsTheSpace) {
  // The first line of the file is a space and a number, so the symbol before the separator is
  // empty and stands for the space. The line for "." uses a tab, which must separate just as well.
  auto symbols = read_symbols(dir_.path() / "tokens.txt");
  ASSERT_TRUE(symbols);
  EXPECT_TRUE(symbols->contains(U' '));
  EXPECT_TRUE(symbols->contains(U'ɜ'));
  EXPECT_TRUE(symbols->contains(U'.'));
  EXPECT_FALSE(symbols->contains(U'a'));  // only in the two-character "ab"
  EXPECT_FALSE(symbols->contains(U'!'));
}

TEST_F(KokoroPhonemes, LexiconEntriesLoseTheirSpacesAndTheLastLineForAWordWins) {
  auto lexicon = read_lexicon(dir_.path() / "lexicon-us-en.txt");
  ASSERT_TRUE(lexicon);
  // The file spells this entry "w ɜ ɹ l d", with a space between the symbols.
  EXPECT_EQ(lexicon->at("world"), "wɜɹld");
  // "cat" is listed first as "kæt" and then as "kat".
  EXPECT_EQ(lexicon->at("cat"), "kat");
}

TEST_F(KokoroPhonemes, UnreadableFilesGiveTheirOwnSentences) {
  fs::remove(dir_.path() / "lexicon-us-en.txt");
  auto missing_lexicon = KokoroPhonemizer::create(kUsVoice, dir_.path());
  ASSERT_FALSE(missing_lexicon);
  EXPECT_EQ(missing_lexicon.error(), "Unable to read the Kokoro pronunciation list.");
  // A voice without a list does not need one.
  EXPECT_TRUE(KokoroPhonemizer::create(kFrenchVoice, dir_.path()));
  // The byte 0xFF cannot occur in UTF-8, so the file exists but cannot be read as text. The French
  // voice is used because the US voice would fail anyway on the list removed above.
  write_text(dir_.path() / "tokens.txt", "\xff\xfe broken\n");
  auto bad_tokens = KokoroPhonemizer::create(kFrenchVoice, dir_.path());
  ASSERT_FALSE(bad_tokens);
  EXPECT_EQ(bad_tokens.error(), "Unable to read the Kokoro voice symbols.");
}

TEST_F(KokoroPhonemes, SentencesSplitAtMarksFollowedBySpaceOrTheEnd) {
  struct Case {
    std::u32string text;
    std::vector<std::u32string> sentences;
  };
  // The point in "3.50" is followed by a digit and does not split. Two spaces after a mark do not
  // produce an empty sentence, blank text gives no sentence at all, and the wide space U+3000
  // counts as a space.
  for (const Case& c : std::vector<Case>{
           {U"Hello world. Hello world!", {U"Hello world.", U"Hello world!"}},
           {U"It costs 3.50 today.", {U"It costs 3.50 today."}},
           {U"Wait… what?  Yes", {U"Wait…", U"what?", U"Yes"}},
           {U"Trailing…", {U"Trailing…"}},
           {U"   ", {}},
           {U"One.\u3000Two.", {U"One.", U"Two."}},
       }) {
    EXPECT_EQ(split_sentences(c.text), c.sentences);
  }
}

TEST_F(KokoroPhonemes, TwoSentencesGiveTwoSequencesOfKnownSymbols) {
  const auto phonemizer = make(kUsVoice);
  auto sequences = phonemizer.phonemize("Hello, world. Hello!");
  ASSERT_TRUE(sequences);
  ASSERT_EQ(sequences->size(), 2U);
  // "Hello" is found under the lower-case "hello". The comma stays attached to the word before it,
  // and one space follows.
  EXPECT_EQ(text_of((*sequences)[0]), U"həlO, wɜɹld.");
  EXPECT_EQ(text_of((*sequences)[1]), U"həlO");  // "!" has no token
  // Both words are in the list, so espeak must not have been asked.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(KokoroPhonemes, TextWithoutKnownSymbolsIsRefused) {
  const auto phonemizer = make(kUsVoice);
  // The space has a token, yet blank text is refused too: a sequence needs more than spaces.
  for (const char* text : {"", "   ", "!!!", "! ! !"}) {
    auto sequences = phonemizer.phonemize(text);
    ASSERT_FALSE(sequences) << text;
    EXPECT_EQ(sequences.error(), "Unable to phonemize local speech for a Kokoro voice.");
  }
}

TEST_F(KokoroPhonemes, UnlistedWordsGoToEspeakInOneRunBetweenListedWordsAndPunctuation) {
  answers_["Zorp Blix"] = "zɔɹp blɪks";
  const auto phonemizer = make(kUsVoice);
  // "Zorp" and "Blix" are neighbours, so they go out as one text with their capitals kept. The
  // comma and the listed word "world" bound the run, and the answer is put back between them with
  // single spaces.
  EXPECT_EQ(phonemizer.english_phonemes(U"Hello, Zorp Blix world"), "həlO, zɔɹp blɪks wɜɹld");
  EXPECT_EQ(calls_, (std::vector<std::string>{"Zorp Blix|en-us"}));
}

TEST_F(KokoroPhonemes, WordsKeepInnerApostrophesAndHyphensAndPossessivesAddZ) {
  answers_["don't"] = "dOnt";
  answers_["well-known"] = "wɛlnOn";
  answers_["stuff"] = "stʌf";
  const auto phonemizer = make(kUsVoice);
  struct Case {
    std::u32string sentence;
    std::string phonemes;
    std::vector<std::string> espeak_calls;
  };
  // The curly apostrophe U+2019 is treated as a plain one, so "It’s" finds the entry "it's".
  // "dog's" is not listed but "dog" is, so the result is "dɔg" plus "z" without a call to espeak.
  // An apostrophe before a word or a hyphen after it is not part of the word, so "hello" is still
  // found in the list.
  for (const Case& c : std::vector<Case>{
           {U"It\u2019s", "ɪts", {}},
           {U"don't", "dOnt", {"don't|en-us"}},
           {U"well-known", "wɛlnOn", {"well-known|en-us"}},
           {U"dog's", "dɔgz", {}},
           {U"'hello", "' həlO", {}},
           {U"hello-", "həlO-", {}},
           {U"stuff", "stʌf", {"stuff|en-us"}},
       }) {
    // All cases share one phonemizer and one record of calls, so the calls of the case before must
    // go first.
    calls_.clear();
    EXPECT_EQ(phonemizer.english_phonemes(c.sentence), c.phonemes) << c.phonemes;
    EXPECT_EQ(calls_, c.espeak_calls);
  }
}

TEST_F(KokoroPhonemes, EspeakPhonemesAreRewrittenForTheLexiconKind) {
  answers_["Zorp"] = "zˈoʊɚɝ ɜːr eɪ aɪ aʊ ɔɪ dʒ tʃ ɐ ᵻ x ç ɬ\u0329";
  answers_["Glob"] = "ɡləʊ ɜː";
  const auto us = make(kUsVoice);
  // Each group of the answer shows one rewrite: "oʊ" becomes "O", "ɚ" becomes "əɹ" and "ɜːr"
  // becomes "ɜɹɹ". The stress mark stays, and the combining mark U+0329 after "ɬ" is dropped.
  EXPECT_EQ(us.english_phonemes(U"Zorp"), "zˈOəɹɜɹ ɜɹɹ A I W Y ʤ ʧ ə ɪ k k l");
  const auto uk = make(kUkVoice);
  // The British kind turns "əʊ" into "Q" and keeps the long "ɜː", which the US kind rewrites to
  // "ɜɹ".
  EXPECT_EQ(uk.english_phonemes(U"Glob"), "ɡlQ ɜː");
}

TEST_F(KokoroPhonemes, OtherLanguagesOnlyRewriteFourSymbols) {
  answers_["Bonjour rare."] = "bɔ̃ʒuʁ ʁaʁ rʲ x ɬ eɪ oʊ ː";
  const auto french = make(kFrenchVoice);
  // Only "r", "ʲ", "x" and "ɬ" change. "eɪ" and "oʊ" stay as they are, though the US kind would
  // shorten them to "A" and "O".
  EXPECT_EQ(french.espeak_phonemes(U"Bonjour rare."), "bɔ̃ʒuʁ ʁaʁ ɹj k l eɪ oʊ ː");
  auto sequences = french.phonemize("Bonjour rare.");
  ASSERT_TRUE(sequences);
  // Symbols without a token are dropped one by one, but the spaces around them are not merged.
  // "ʁaʁ" vanishes entirely and leaves two spaces; "eɪ" and "oʊ" vanish and leave three.
  EXPECT_EQ(text_of(sequences->front()), U"bɔʒu  ɹj k l   ː");
}

TEST(KokoroWithEspeak, UnlistedEnglishWordsArePhonemizedByEspeak) {
  TemporaryDirectory dir;
  std::string tokens;
  int id = 0;
  for (const char* symbol : {" ", "h", "ə", "l", "O", "w", "ɜ", "ɹ", "d", "k", "ˈ", "ɑ", "t", "m", "A", "ɾ", "æ", "n", "s", "ɪ", "."}) {
    // The numbers only have to be present: sequences carry characters, so no expectation depends
    // on them.
    tokens += std::string(symbol) + " " + std::to_string(id++) + "\n";
  }
  write_text(dir.path() / "tokens.txt", tokens);
  write_text(dir.path() / "lexicon-us-en.txt", "hello həlO\n");
  // Without a third argument the phonemizer uses the real espeak-ng.
  auto phonemizer = KokoroPhonemizer::create(kUsVoice, dir.path());
  ASSERT_TRUE(phonemizer);
  auto sequences = phonemizer->phonemize("Hello tomato.");
  ASSERT_TRUE(sequences);
  ASSERT_EQ(sequences->size(), 1U);
  const std::u32string text(sequences->front().begin(), sequences->front().end());
  // The listed word comes from the lexicon and is compared exactly. For "tomato" only fragments
  // are checked, so the test does not depend on every detail of espeak-ng's pronunciation.
  EXPECT_EQ(text.substr(0, 5), U"həlO ");
  EXPECT_NE(text.find(U"tə"), std::u32string::npos);
  EXPECT_NE(text.find(U"A"), std::u32string::npos);  // espeak's "eɪ" rewritten
}

}  // namespace
}  // namespace qb::voice_kokoro
