/*
 * Turns raw per-language probabilities into a ranking and then into a verdict. The constructor
 * that takes pairs sorts them, so index 0 holds the best language and index 1 the runner-up, which
 * the final decision relies on. Scores are narrowed to the candidates or averaged over windows,
 * then weighted toward the session language and normalised again. The gap between the first two
 * decides between one language and a pair to compare.
 */
#include "voice_language/language_scores.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "voice_language/whisper_languages.hpp"

namespace qb::voice_language {

void sort_scores(std::vector<LanguageScore>& pairs) {
  // Descending under the IEEE total order, so a NaN still has a fixed place.
  const auto key = [](float value) {
    std::int32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    // Flipping the magnitude bits of a negative value makes a larger magnitude rank lower: -1.0F
    // becomes 0xC07FFFFF, above 0xBFFFFFFF for -2.0F.
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
  };
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&](const LanguageScore& a, const LanguageScore& b) { return key(a.second) > key(b.second); });
}

LanguageScores::LanguageScores(std::vector<LanguageScore> pairs) : pairs_(std::move(pairs)) { sort_scores(pairs_); }

LanguageScores LanguageScores::restricted(const std::vector<std::string>& candidates,
                                          std::span<const float> probabilities) {
  std::vector<LanguageScore> pairs;
  float total = 0.0F;
  for (const auto& code : candidates) {
    const auto id = whisper_lang_id(code);
    if (!id || *id >= probabilities.size()) continue;
    const float probability = std::max(probabilities[*id], 0.0F);
    pairs.emplace_back(code, probability);
    total += probability;
  }
  for (auto& pair : pairs) {
    // Shares of the total: 0.3 and 0.1 become 0.75 and 0.25.
    pair.second = total > 0.0F ? pair.second / total : 1.0F / static_cast<float>(pairs.size());
  }
  return LanguageScores(std::move(pairs));
}

LanguageScores LanguageScores::mean(const std::vector<LanguageScores>& windows) {
  std::vector<LanguageScore> sums;
  for (const auto& window : windows) {
    for (const auto& [code, probability] : window.pairs()) {
      auto found = std::find_if(sums.begin(), sums.end(), [&](const LanguageScore& sum) { return sum.first == code; });
      if (found == sums.end()) {
        sums.emplace_back(code, probability);
      } else {
        found->second += probability;
      }
    }
  }
  // Divides by the count of all windows, so 0.8 found in one of two gives 0.4. Without windows
  // there are no sums, and nothing is divided.
  for (auto& sum : sums) sum.second /= static_cast<float>(windows.size());
  return LanguageScores(std::move(sums));
}

LanguageScores LanguageScores::with_session_prior(const std::string& session_language) const {
  // The floor of 2 keeps this divisor at 1 or more for empty and single lists.
  const float others = static_cast<float>(std::max<std::size_t>(pairs_.size(), 2) - 1);
  std::vector<LanguageScore> weighted = pairs_;
  float total = 0.0F;
  for (auto& [code, probability] : weighted) {
    probability *= code == session_language ? kSessionPriorWeight : kOtherLanguagesWeight / others;
    total += probability;
  }
  if (total > 0.0F) {
    for (auto& pair : weighted) pair.second /= total;
  }
  return LanguageScores(std::move(weighted));
}

FinalLanguage final_language(const LanguageScores& scores, const std::string& session_language) {
  const LanguageScores weighted = scores.with_session_prior(session_language);
  if (weighted.empty()) return Decided{session_language};
  if (weighted.size() == 1) return Decided{weighted[0].first};
  // With session "en", scores de 0.6 and en 0.4 weigh 0.21 and 0.26, or about 0.45 and 0.55 once
  // normalised; the 0.11 gap asks for a comparison.
  if (weighted[0].second - weighted[1].second < kCloseCallMargin) return Compare{weighted[0].first, weighted[1].first};
  return Decided{weighted[0].first};
}

std::string to_string(const FinalLanguage& language) {
  if (const auto* decided = std::get_if<Decided>(&language)) return fmt::format("Decided(\"{}\")", decided->language);
  const auto& compare = std::get<Compare>(language);
  return fmt::format("Compare(\"{}\", \"{}\")", compare.best, compare.second);
}

}  // namespace qb::voice_language
