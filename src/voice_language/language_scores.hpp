#pragma once
// Per-language probabilities of one utterance, restricted to the user's candidates, and the
// decision whether one language is clear enough or the two best must be decoded and compared.

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qb::voice_language {

inline constexpr float kSessionPriorWeight = 0.65F;
inline constexpr float kOtherLanguagesWeight = 0.35F;
inline constexpr float kCloseCallMargin = 0.2F;

using LanguageScore = std::pair<std::string, float>;

// Sorted best first: descending probability, equal ones in their earlier order.
class LanguageScores {
 public:
  LanguageScores() = default;
  explicit LanguageScores(std::vector<LanguageScore> pairs);

  // The candidates the recognizer knows, with their probabilities (indexed by language id)
  // normalised over them; equal shares when all are zero.
  static LanguageScores restricted(const std::vector<std::string>& candidates, std::span<const float> probabilities);
  // The per-language mean over detection windows; a language missing from a window counts 0 there.
  static LanguageScores mean(const std::vector<LanguageScores>& windows);

  LanguageScores with_session_prior(const std::string& session_language) const;

  const std::vector<LanguageScore>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }
  std::size_t size() const { return pairs_.size(); }
  const LanguageScore& operator[](std::size_t i) const { return pairs_[i]; }

 private:
  std::vector<LanguageScore> pairs_;
};

void sort_scores(std::vector<LanguageScore>& pairs);

struct Decided {
  std::string language;
  bool operator==(const Decided&) const = default;
};
struct Compare {
  std::string best;
  std::string second;
  bool operator==(const Compare&) const = default;
};
using FinalLanguage = std::variant<Decided, Compare>;

FinalLanguage final_language(const LanguageScores& scores, const std::string& session_language);
// `Decided("en")` or `Compare("de", "en")`, as the recognizer logs it.
std::string to_string(const FinalLanguage& language);

}  // namespace qb::voice_language
