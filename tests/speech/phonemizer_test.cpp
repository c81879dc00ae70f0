// The phonemizer's C interface and binding over the stored espeak-ng data, with the real espeak-ng.

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piper_phonemize/c_api.h"
#include "piper_phonemize/espeak_phonemes.hpp"
#include "piper_phonemize/piper_phonemize.hpp"

namespace qb::piper_phonemize {
namespace {

// Runs text through the real espeak-ng, both by the C functions and by the C++ calls, and checks
// sentence counts, closing marks and phonemes. The suite's setup initialises the engine before the
// first fixture test, so no test has to do so itself and a later initialisation can be shown to
// change nothing. Results from the C functions are held in OwnedResult, which hands them back to
// the C interface for destruction. The clause terminator table at the end is plain string work and
// stands outside the fixture.
class Phonemizer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_initialized(); }
};

// Results must go back through the C interface's own destroy function. unique_ptr skips its
// deleter for a null pointer, so a call that answered null can be held the same way.
struct ResultDeleter {
  void operator()(::PiperPhonemizeResult* result) const { PiperPhonemizeDestroyResult(result); }
};
using OwnedResult = std::unique_ptr<::PiperPhonemizeResult, ResultDeleter>;

std::u32string sentence_text(const PiperPhonemizeResult& result, std::int32_t index) {
  const auto phonemes = result.get_phonemes(index);
  // A missing sentence becomes a visible placeholder instead of an empty string. It ends in '>',
  // so a check for a closing mark fails readably.
  if (!phonemes) return U"<none>";
  return std::u32string(phonemes->begin(), phonemes->end());
}

TEST_F(Phonemizer, TheCInterfaceAnswersItsEdgesWithoutCrashing) {
  EXPECT_EQ(PiperPhonemizeText(nullptr, "en-us"), nullptr);
  EXPECT_EQ(PiperPhonemizeResultGetNumSentences(nullptr), 0);
  EXPECT_EQ(PiperPhonemizeResultGetPhonemes(nullptr, 0), nullptr);
  PiperPhonemizeDestroyResult(nullptr);

  const OwnedResult empty(PiperPhonemizeText("", "en-us"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(PiperPhonemizeResultGetNumSentences(empty.get()), 0);

  // A null voice is accepted, unlike the null text above.
  const OwnedResult hello(PiperPhonemizeText("Hello.", nullptr));
  ASSERT_NE(hello, nullptr);
  ASSERT_EQ(PiperPhonemizeResultGetNumSentences(hello.get()), 1);
  struct Case {
    const ::PiperPhonemizeResult* result;
    std::int32_t index;
    bool valid;
  };
  // "Hello." gives one sentence, so 0 is its only valid index: -1 lies just below, 1 is the first
  // past the end and 7 is well past it.
  for (const Case& c : std::vector<Case>{{nullptr, 0, false}, {hello.get(), -1, false}, {hello.get(), 1, false},
                                         {hello.get(), 7, false}, {hello.get(), 0, true}}) {
    SCOPED_TRACE(c.index);
    if (c.valid) {
      EXPECT_GT(PiperPhonemizeResultGetNumPhonemes(c.result, c.index), 0);
      EXPECT_NE(PiperPhonemizeResultGetPhonemes(c.result, c.index), nullptr);
    } else {
      // A count of -1 marks a bad index or a null result, which keeps it apart from a sentence
      // without phonemes.
      EXPECT_EQ(PiperPhonemizeResultGetNumPhonemes(c.result, c.index), -1);
      EXPECT_EQ(PiperPhonemizeResultGetPhonemes(c.result, c.index), nullptr);
    }
  }
}

TEST_F(Phonemizer, ALaterInitialisationWithAnotherPathChangesNothing) {
  // The path does not exist, yet the answer is 0, because the suite's setup has already
  // initialised the engine. The phonemizing that follows shows that the first data is still in
  // use.
  EXPECT_EQ(PiperPhonemizeInitialize("/nonexistent/espeak-ng-data"), 0);
  const auto sentences = phonemize_to_string("Hello.", "en-us");
  ASSERT_TRUE(sentences);
  EXPECT_EQ(sentences->size(), 1U);
}

TEST_F(Phonemizer, SentencesEndAtTheirMarksAndClausesKeepACommaAndASpace) {
  const auto result = phonemize("Hello, world. How are you?", "en-us");
  ASSERT_TRUE(result);
  // Asserted rather than expected, because the lines below read sentence 1.
  ASSERT_EQ(result->num_sentences(), 2);
  const std::u32string first = sentence_text(*result, 0);
  const std::u32string second = sentence_text(*result, 1);
  // The comma ends a clause but not a sentence, so it stays inside the first sentence together
  // with the space before the next clause.
  EXPECT_NE(first.find(U", "), std::u32string::npos);
  EXPECT_EQ(first.back(), U'.');
  EXPECT_EQ(second.back(), U'?');
  const auto text = result->get_phonemes_as_string(0);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("həl"), std::string::npos) << *text;
}

TEST_F(Phonemizer, ADecimalPointDoesNotEndASentence) {
  // If the dot in "3.5" ended a sentence, there would be two here instead of one.
  const auto sentences = phonemize_to_string("It costs 3.5 dollars.", "en-us");
  ASSERT_TRUE(sentences);
  EXPECT_EQ(sentences->size(), 1U);
}

TEST_F(Phonemizer, NoVoiceAndAnEmptyVoiceBothSpeakAmericanEnglish) {
  const auto american = phonemize_to_string("Tomato, water.", "en-us");
  ASSERT_TRUE(american);
  // The cast gives both list elements the type const char*; a bare nullptr has its own type and
  // the loop's list could not be deduced.
  for (const char* voice : {"", static_cast<const char*>(nullptr)}) {
    const OwnedResult result(PiperPhonemizeText("Tomato, water.", voice));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(PiperPhonemizeResultGetNumSentences(result.get()), 1);
    const std::int32_t count = PiperPhonemizeResultGetNumPhonemes(result.get(), 0);
    const std::uint32_t* phonemes = PiperPhonemizeResultGetPhonemes(result.get(), 0);
    PiperPhonemizeResult owned(PiperPhonemizeText("Tomato, water.", "en-us"));
    EXPECT_EQ(std::vector<std::uint32_t>(phonemes, phonemes + count), owned.get_phonemes(0).value());
  }
  const auto british = phonemize_to_string("Tomato, water.", "en");
  ASSERT_TRUE(british);
  // Guards the comparisons above: if the voice were ignored, they would hold for any voice and
  // prove nothing.
  EXPECT_NE(*british, *american);
}

TEST_F(Phonemizer, AnUnknownVoiceOrANulCharacterGivesNothing) {
  EXPECT_FALSE(phonemize("Hello.", "xx-nowhere"));
  // The length is given because a view built from the bare literal would end at the NUL and hold
  // only "Hel". In the same way the voice below would shrink to "en", which is a known voice.
  EXPECT_FALSE(phonemize(std::string_view("Hel\0lo.", 7), "en-us"));
  EXPECT_FALSE(phonemize("Hello.", std::string_view("en\0us", 5)));
}

TEST_F(Phonemizer, PunctuationOnlyStillGivesAResult) {
  const auto result = phonemize("?!", "en-us");
  ASSERT_TRUE(result);
  // Whether bare marks count as a sentence is left open; the call only has to succeed with a sane
  // count.
  EXPECT_GE(result->num_sentences(), 0);
}

TEST_F(Phonemizer, BrazilianPortugueseNeverKeepsAPlainC) {
  const auto sentences = phonemize_to_string("A casa do cachorro come carne.", "pt-br");
  ASSERT_TRUE(sentences);
  // Without any sentence the loop below would pass without checking anything.
  ASSERT_FALSE(sentences->empty());
  // The search is by byte. The UTF-8 bytes of a non-ASCII letter such as ç are all above 127, so
  // only a plain c can match.
  for (const std::string& sentence : *sentences) EXPECT_EQ(sentence.find('c'), std::string::npos) << sentence;
}

TEST_F(Phonemizer, ThreadsAtOnceGetWhatOneAfterTheOtherGets) {
  // Each request has another language, so a voice switched by one thread in the middle of
  // another's text would show in the phonemes.
  const std::vector<std::pair<std::string, std::string>> requests{
      {"The quick brown fox jumps over the lazy dog.", "en-us"},
      {"Bonjour tout le monde, comment allez-vous?", "fr"},
      {"Привет, как дела?", "ru"},
      {"Guten Morgen. Wie geht es dir?", "de"}};
  std::vector<std::optional<std::vector<std::string>>> serial;
  for (const auto& [text, voice] : requests) serial.push_back(phonemize_to_string(text, voice));
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<std::optional<std::vector<std::string>>>> parallel;
    for (const auto& [text, voice] : requests) {
      // launch::async forces a thread for each request; the default policy may defer the work to
      // get() and run it in turn. The captured references point into requests, which outlives the
      // futures.
      parallel.push_back(std::async(std::launch::async, [&text, &voice] { return phonemize_to_string(text, voice); }));
    }
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(parallel[i].get(), serial[i]) << requests[i].first;
  }
  // Two failed calls compare equal in the rounds above, so the serial results must also be shown
  // to hold sentences.
  for (const auto& sentences : serial) ASSERT_TRUE(sentences && !sentences->empty());
}

TEST(ClauseTerminator, IsTheLastMarkBeforeSpacesClosingQuotesAndTheNextClausesStart) {
  struct Case {
    // The text used up by one clause. When more text follows, it can already include the first
    // character of the next clause.
    std::string consumed;
    bool more_follows;
    // 0 means that the clause ended without a mark.
    char32_t terminator;
  };
  // In "Hello, w" the w belongs to the next clause and the space is passed over, which leaves the
  // comma. In "ow are you?" nothing follows, so the last character is itself the mark. The curly
  // quotes take three bytes each, so stepping back has to go by whole characters.
  for (const Case& c : std::vector<Case>{{"Hello, w", true, U','},
                                         {"orld. H", true, U'.'},
                                         {"ow are you?", false, U'?'},
                                         {"Stop! ", true, U'!'},
                                         {"Note: x", true, U':'},
                                         {"first; s", true, U';'},
                                         {"He said, \"", true, U','},
                                         {"yes.\"", true, U'.'},
                                         {"(really?) ", true, U'?'},
                                         {"\xE2\x80\x9CQuoted!\xE2\x80\x9D ", true, U'!'},
                                         {"a long clause that espeak cut and the w", true, 0},
                                         {"ends with a dot.", false, U'.'},
                                         {"no mark at all", false, 0},
                                         {"", false, 0},
                                         {"   ", true, 0}}) {
    EXPECT_EQ(clause_terminator(c.consumed, c.more_follows), c.terminator) << c.consumed;
  }
}

}  // namespace
}  // namespace qb::piper_phonemize
