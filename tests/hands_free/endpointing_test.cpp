// The end-of-turn pause after the text heard so far, and the continuer phrases that keep a turn open.

#include <gtest/gtest.h>

#include "voice_endpointing/endpointing.hpp"

namespace qb::voice_endpointing {
namespace {

struct PauseCase {
  std::string text;
  std::uint64_t pause;
};

TEST(PauseAfter, QuestionsAndFinishedSentencesEndSooner) {
  // The mark that ends the text decides: one stop, question or exclamation mark, also in its
  // full-width form, shortens the pause. Three dots or an ellipsis do not, and neither does a stop
  // inside a closing quote. Two dots still count as a stop.
  const Endpointing endpointing(3000, {});
  for (const auto& [text, pause] : std::vector<PauseCase>{
           {"", 3000},
           {"   ", 3000},
           {"Really?", 900},
           {"Are you there？", 900},
           {"That is all.", 900},
           {"Wow!", 900},
           {"はい。", 900},
           {"本当！", 900},
           {"Well...", 3000},
           {"Well…", 3000},
           {"Hello", 3000},
           {"He said \"stop.\"", 3000},
           {"..", 900},
           {"  Done.  \n", 900},
       }) {
    EXPECT_EQ(endpointing.pause_after(text), pause) << '"' << text << '"';
  }
}

TEST(PauseAfter, AContinuerAtTheEndKeepsTheFullPause) {
  // Case and closing punctuation are ignored, but the phrase has to be complete and at the end:
  // "and so we left." has it at the front and "So?" has only half of it.
  const Endpointing endpointing(3000, {"and so"});
  for (const auto& [text, pause] : std::vector<PauseCase>{
           {"We went there and so.", 3000},
           {"We went there, AND SO!", 3000},
           {"and so we left.", 900},
           {"So?", 900},
       }) {
    EXPECT_EQ(endpointing.pause_after(text), pause) << text;
  }
}

TEST(PauseAfter, NeverExceedsAShortBasePause) {
  const Endpointing endpointing(1000, {});
  EXPECT_EQ(endpointing.pause_after("Really?"), 900u);
  EXPECT_EQ(endpointing.pause_after("Hello"), 1000u);
}

TEST(EndpointingPause, IsClampedAndDefaultsToThreeSeconds) {
  // Zero is a given value and is raised to 1000; only a missing one becomes 3000.
  for (const auto& [given, pause] : std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>>{
           {std::nullopt, 3000}, {0, 1000}, {999, 1000}, {1500, 1500}, {10000, 10000}, {60000, 10000}}) {
    EXPECT_EQ(Endpointing(given, {}).pause_ms(), pause);
  }
}

TEST(Continuers, AreTrimmedLowercasedAndEmptyOnesDropped) {
  // The accented phrase shows that lowercasing reaches beyond ASCII.
  const Endpointing endpointing(std::nullopt, {"  And So  ", "   ", "", "ÉTÉ"});
  EXPECT_EQ(endpointing.continuers(), (std::vector<std::string>{"and so", "été"}));
}

// False means that the text ends in a continuer. Whole words are compared, so "sandso" does not
// match "and so", and a text shorter than the phrase cannot match it.
TEST(SoundsFinished, ComparesTheLastWordsWithoutTheirPunctuation) {
  EXPECT_FALSE(sounds_finished("Then, (well-known) uh...", {"uh"}));
  EXPECT_FALSE(sounds_finished("Il est parti en été.", {"été"}));
  EXPECT_TRUE(sounds_finished("and", {"and so"}));
  EXPECT_TRUE(sounds_finished("sandso", {"and so"}));
  EXPECT_FALSE(sounds_finished("x-ray", {"x-ray"}));
}

}  // namespace
}  // namespace qb::voice_endpointing
