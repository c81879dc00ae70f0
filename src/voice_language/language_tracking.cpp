/*
 * Damps language changes by holding a candidate in `pending` until a later observation confirms it
 * or drops it.
 */
#include "voice_language/language_tracking.hpp"

namespace qb::voice_language {

void PartialLanguage::observe(const LanguageScores& scores) {
  if (scores.empty()) return;
  const std::string& top = scores[0].first;
  const bool clear = scores.size() == 1 || scores[0].second - scores[1].second >= kClearMargin;
  if (pending == top && clear) {
    ++confirmations;
    if (confirmations < kConfirmationsToChange) return;
    if (top == language) {
      settled = true;
    } else {
      // The count restarts here, so the new language settles only after two further clear
      // detections.
      language = top;
      pending.reset();
      confirmations = 0;
    }
  } else if (pending != top && clear) {
    pending = top;
    confirmations = 1;
  } else {
    pending.reset();
    confirmations = 0;
  }
}

void SessionLanguage::observe(const std::string& observed, unsigned words, float margin) {
  if (observed == language) {
    pending.reset();
    return;
  }
  if (words < kMinimumWordsToMoveSession) return;
  // A clear lead moves the session at once; a doubtful one needs the same language observed again.
  if (margin >= kClearMargin || pending == observed) {
    language = observed;
    pending.reset();
    return;
  }
  pending = observed;
}

}  // namespace qb::voice_language
