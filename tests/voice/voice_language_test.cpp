/*
 * Checks how the spoken language is chosen, from tags and detection scores to the language in use.
 * Tags become short codes and a candidate list, recognizer probabilities become sorted
 * LanguageScores limited to those candidates, and a weighting towards the session language
 * precedes the final decision. PartialLanguage and SessionLanguage carry state between calls, so
 * for them the order of the observations is what is tested; the remaining functions depend on
 * their arguments alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "voice_language/language_code.hpp"
#include "voice_language/language_scores.hpp"
#include "voice_language/language_tracking.hpp"
#include "voice_language/whisper_languages.hpp"

namespace qb::voice_language {
namespace {

using Pairs = std::vector<LanguageScore>;

// Compares the order as well as the values, since the first score is the leading language. The
// fatal size check returns from this helper before the loop can index past the end, but the
// calling test goes on. The default tolerance allows for expected values rounded to three places,
// such as 0.694.
void expect_scores(const LanguageScores& scores, const Pairs& expected, float tolerance = 1e-3F) {
  ASSERT_EQ(scores.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(scores[i].first, expected[i].first) << "at " << i;
    EXPECT_NEAR(scores[i].second, expected[i].second, tolerance) << "at " << i;
  }
}

TEST(LanguageCode, TagsGiveTheirLowercaseLanguage) {
  struct Case {
    const char* tag;
    std::optional<std::string> code;
  };
  // Outer whitespace is dropped and the part before the first '-' or '_' is kept, but it must
  // consist of ASCII letters. Hence "-en" has an empty language part, "e1" contains a digit, and
  // "en US" keeps a space inside, so these give no code.
  const Case cases[] = {{"en-US", "en"}, {" pt_BR ", "pt"}, {"DE", "de"},         {"zh-Hant-TW", "zh"},
                        {"-en", {}},     {"e1", {}},        {"", {}},           {"   ", {}},
                        {"\tfr\n", "fr"}, {"haw", "haw"},   {"é", {}},          {"en US", {}}};
  for (const auto& c : cases) EXPECT_EQ(language_code(c.tag), c.code) << '"' << c.tag << '"';
}

TEST(WordCount, CountsPiecesWithALetterOrNumber) {
  struct Case {
    const char* text;
    unsigned words;
  };
  // Text is split at Unicode whitespace and a piece counts when it holds at least one letter or
  // digit, so lone punctuation adds nothing. Text written without spaces is a single piece,
  // however long; SessionLanguage compares such counts with its minimum.
  const Case cases[] = {
      {"Hello, world!", 2},
      {"- ... !", 0},
      {"3 cats", 2},
      {"", 0},
      {"  spaced\t\nout  ", 2},
      {"Grüße aus Köln", 3},
      {"Привет мир", 2},
      {"no\u00A0break", 2},        // a no-break space still separates words
      {"ideographic\u3000space", 2},
      {"日本語", 1},
      {"— « » —", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(word_count(c.text), c.words) << c.text;
}

TEST(SpeechLanguageSetup, CandidatesAndSessionLanguage) {
  struct Case {
    const char* label;
    std::vector<std::string> tags;
    std::optional<std::string> preferred;
    std::vector<std::string> candidates;
    std::string session;
  };
  // Candidates keep the order of the tags, and a usable preferred language is appended if it is
  // not there yet. The session language is the preferred one, else the first candidate, else "en".
  // For example "de", "fr" with "it-IT" gives de, fr, it and the session language it.
  const Case cases[] = {
      {"list order, duplicates once", {"en-US", "de", "en"}, {}, {"en", "de"}, "en"},
      {"preferred only", {}, "ru", {"ru"}, "ru"},
      {"unusable preferred falls back to the list", {"fr"}, "1", {"fr"}, "fr"},
      {"nothing at all", {}, {}, {"en"}, "en"},
      {"same language twice", {"en", "en-GB"}, {}, {"en"}, "en"},
      {"preferred outside the list goes last", {"de", "fr"}, "it-IT", {"de", "fr", "it"}, "it"},
      {"first usable tag", {"1", "-x", "es_MX", "de"}, {}, {"es", "de"}, "es"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto setup = speech_language_setup(c.tags, c.preferred);
    EXPECT_EQ(setup.candidates, c.candidates);
    EXPECT_EQ(setup.session_language, c.session);
  }
}

TEST(WhisperLanguages, IdsFollowTheRecognizersTable) {
  EXPECT_EQ(whisper_lang_id("en"), 0U);
  EXPECT_EQ(whisper_lang_id("de"), 2U);
  EXPECT_EQ(whisper_lang_id("ru"), 4U);
  EXPECT_EQ(whisper_lang_id("haw"), 93U);
  EXPECT_EQ(whisper_lang_id("yue"), 99U);
  EXPECT_EQ(whisper_lang_id("xx"), std::nullopt);
  // The lookup is case-sensitive, so a tag has to go through language_code first.
  EXPECT_EQ(whisper_lang_id("EN"), std::nullopt);
}

TEST(LanguageScores, SortIsStableAndDescending) {
  // Equal scores keep their given order, b before d and a before c. The last two show that 0.0
  // sorts ahead of -0.0, although the two compare equal with the ordinary operators.
  const LanguageScores scores(Pairs{{"a", 0.2F}, {"b", 0.5F}, {"c", 0.2F}, {"d", 0.5F}, {"e", -0.0F}, {"f", 0.0F}});
  const std::vector<std::string> order = {"b", "d", "a", "c", "f", "e"};
  ASSERT_EQ(scores.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(scores[i].first, order[i]);
}

TEST(LanguageScores, RestrictedToCandidates) {
  // The position in this list is the recognizer's language id, so 100 entries reach up to "yue" at
  // 99.
  std::vector<float> probabilities(100, 0.0F);
  probabilities[0] = 0.3F;   // en
  probabilities[2] = 0.1F;   // de
  probabilities[4] = 0.5F;   // ru, not a candidate
  probabilities[6] = -0.2F;  // fr, negative counts as 0
  struct Case {
    const char* label;
    std::vector<std::string> candidates;
    std::vector<float> probabilities;
    Pairs expected;
  };
  // Only candidates enter the sum: en is 0.3 / (0.3 + 0.1 + 0) = 0.75, and the 0.5 of ru plays no
  // part. When the sum is 0 there is nothing to divide by, so the known candidates get equal
  // shares. With two probabilities, id 2 for de is already out of reach and en alone becomes 1.
  const Case cases[] = {
      {"normalised over the candidates", {"de", "en", "fr"}, probabilities, {{"en", 0.75F}, {"de", 0.25F}, {"fr", 0.0F}}},
      {"unknown codes skipped", {"xx", "en", "klingon"}, probabilities, {{"en", 1.0F}}},
      {"all zero share equally in candidate order", {"fr", "it", "ja"}, probabilities,
       {{"fr", 1.0F / 3}, {"it", 1.0F / 3}, {"ja", 1.0F / 3}}},
      {"ids beyond the probabilities skipped", {"en", "de", "yue"}, {0.2F, 0.0F}, {{"en", 1.0F}}},
      {"no known candidate", {"xx"}, probabilities, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_scores(LanguageScores::restricted(c.candidates, c.probabilities), c.expected);
  }
}

TEST(LanguageScores, MeanDividesByEveryWindow) {
  const LanguageScores first(Pairs{{"en", 0.8F}, {"de", 0.2F}});
  const LanguageScores second(Pairs{{"de", 0.6F}, {"en", 0.4F}});
  const LanguageScores third(Pairs{{"fr", 0.9F}});
  expect_scores(LanguageScores::mean({first, second}), {{"en", 0.6F}, {"de", 0.4F}});
  // A language absent from a window counts as 0 there, so fr gets 0.9 / 2 = 0.45 and not 0.9.
  expect_scores(LanguageScores::mean({first, third}), {{"fr", 0.45F}, {"en", 0.4F}, {"de", 0.1F}});
  EXPECT_TRUE(LanguageScores::mean({}).empty());
}

TEST(LanguageScores, SessionPrior) {
  struct Case {
    const char* label;
    Pairs scores;
    const char* session;
    Pairs expected;
  };
  // The session language is weighted 0.65, the others split 0.35 equally, and the products are
  // scaled to a sum of 1. In the first row en is 0.55 * 0.65 = 0.3575 and de is 0.45 * 0.35 =
  // 0.1575, so en ends at 0.3575 / 0.515 = 0.694. With two others each weighs 0.175.
  const Case cases[] = {
      {"favours the session language", {{"en", 0.55F}, {"de", 0.45F}}, "en", {{"en", 0.694F}, {"de", 0.306F}}},
      {"can turn the order", {{"en", 0.55F}, {"de", 0.45F}}, "de", {{"de", 0.603F}, {"en", 0.397F}}},
      {"a single pair becomes certain", {{"fr", 0.4F}}, "en", {{"fr", 1.0F}}},
      {"others share 0.35", {{"en", 0.5F}, {"de", 0.25F}, {"fr", 0.25F}}, "en",
       {{"en", 0.325F / 0.4125F}, {"de", 0.04375F / 0.4125F}, {"fr", 0.04375F / 0.4125F}}},
      {"all zero left as they are", {{"en", 0.0F}, {"de", 0.0F}}, "de", {{"en", 0.0F}, {"de", 0.0F}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_scores(LanguageScores(c.scores).with_session_prior(c.session), c.expected);
  }
}

TEST(FinalLanguage, DecidesOrCompares) {
  struct Case {
    const char* label;
    Pairs scores;
    const char* session;
    FinalLanguage expected;
    const char* printed;
  };
  // The margin is measured after the session weighting, and one below 0.2 leads to Compare with
  // the leader first. In the close call de becomes 0.26 / 0.47 = 0.553 and en 0.447, a margin of
  // 0.106. In the row above, 0.603 - 0.397 = 0.206 is just enough to decide.
  const Case cases[] = {
      {"clear after the prior", {{"en", 0.55F}, {"de", 0.45F}}, "en", Decided{"en"}, "Decided(\"en\")"},
      {"prior turns it", {{"en", 0.55F}, {"de", 0.45F}}, "de", Decided{"de"}, "Decided(\"de\")"},
      {"close call", {{"en", 0.6F}, {"de", 0.4F}}, "de", Compare{"de", "en"}, "Compare(\"de\", \"en\")"},
      {"no scores", {}, "ru", Decided{"ru"}, "Decided(\"ru\")"},
      {"one score", {{"fr", 0.2F}}, "en", Decided{"fr"}, "Decided(\"fr\")"},
      // A session language outside the scores weights both alike, so the margin stays as given.
      {"just above the close-call margin", {{"en", 0.6001F}, {"de", 0.3999F}}, "ja", Decided{"en"}, "Decided(\"en\")"},
      {"just below the close-call margin", {{"en", 0.5999F}, {"de", 0.4001F}}, "ja", Compare{"en", "de"},
       "Compare(\"en\", \"de\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto decided = final_language(LanguageScores(c.scores), c.session);
    EXPECT_EQ(decided, c.expected);
    EXPECT_EQ(to_string(decided), c.printed);
  }
}

TEST(PartialLanguage, ChangesAfterTwoClearDetections) {
  const LanguageScores clear_de(Pairs{{"de", 0.7F}, {"en", 0.3F}});
  // A lead of 0.2 is not clear enough here, while the 0.4 of clear_de is.
  const LanguageScores unclear(Pairs{{"de", 0.6F}, {"en", 0.4F}});
  const LanguageScores clear_en(Pairs{{"en", 0.9F}, {"de", 0.1F}});

  PartialLanguage partial("en");
  partial.observe(clear_de);
  EXPECT_EQ(partial.language, "en");
  EXPECT_EQ(partial.pending, "de");
  EXPECT_EQ(partial.confirmations, 1);
  partial.observe(unclear);
  EXPECT_EQ(partial.pending, std::nullopt);
  EXPECT_EQ(partial.confirmations, 0);
  // The unclear detection wiped the count, so this is again the first of the two that are needed
  // in a row.
  partial.observe(clear_de);
  EXPECT_EQ(partial.language, "en");
  partial.observe(clear_de);
  EXPECT_EQ(partial.language, "de");
  EXPECT_EQ(partial.pending, std::nullopt);
  EXPECT_EQ(partial.confirmations, 0);
  // Switching does not settle the language; as the second tracker shows, that takes two clear
  // detections of the language already in use.
  EXPECT_FALSE(partial.settled);

  partial.observe(LanguageScores{});
  EXPECT_EQ(partial.language, "de");

  PartialLanguage settling("en");
  settling.observe(clear_en);
  settling.observe(LanguageScores(Pairs{{"en", 0.3F}}));  // one pair is always clear
  EXPECT_TRUE(settling.settled);
  EXPECT_EQ(settling.language, "en");
  EXPECT_EQ(settling.pending, "en");
  EXPECT_EQ(settling.confirmations, 2);
}

TEST(SessionLanguage, FollowsTheSpeakerWithoutFlipping) {
  struct Observation {
    const char* language;
    unsigned words;
    float margin;
  };
  struct Case {
    const char* label;
    std::vector<Observation> observations;
    const char* language;
    std::optional<std::string> pending;
  };
  // Fewer than three words are ignored entirely, and a margin of 0.3 or more switches at once. A
  // smaller margin must be seen twice for the same language. Hearing the session language resets
  // this, so in the sixth row the last "de" is a first sighting again, whereas the one-word "fr"
  // two rows on changes nothing.
  const Case cases[] = {
      {"too short to count", {{"de", 2, 0.9F}}, "en", {}},
      {"clear margin switches at once", {{"de", 5, 0.35F}}, "de", {}},
      {"exactly the clear margin", {{"de", 3, 0.3F}}, "de", {}},
      {"doubtful once waits", {{"de", 4, 0.1F}}, "en", "de"},
      {"doubtful twice switches", {{"de", 3, 0.1F}, {"de", 3, 0.1F}}, "de", {}},
      {"the session language in between clears", {{"de", 3, 0.1F}, {"en", 3, 0.0F}, {"de", 3, 0.1F}}, "en", "de"},
      {"a short utterance keeps the pending language", {{"de", 3, 0.1F}, {"fr", 1, 0.0F}, {"de", 3, 0.1F}}, "de", {}},
      {"another language replaces the pending one", {{"de", 3, 0.1F}, {"fr", 3, 0.1F}}, "en", "fr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionLanguage session("en");
    for (const auto& o : c.observations) session.observe(o.language, o.words, o.margin);
    EXPECT_EQ(session.language, c.language);
    EXPECT_EQ(session.pending, c.pending);
  }
}

}  // namespace
}  // namespace qb::voice_language
