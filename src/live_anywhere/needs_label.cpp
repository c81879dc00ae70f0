/*
 * Keeps the two needs texts in one process-wide guarded slot and builds the tray label from them.
 * Until texts are stored, or when the slot cannot be locked, the English defaults apply.
 */
#include <optional>
#include <utility>

#include "live_anywhere/live_anywhere.hpp"

namespace qb {
namespace {

constexpr const char* kDefaultNeeds = "What needs me?";
constexpr const char* kDefaultNeedsWithCount = "What needs me? \u00b7 {count}";

struct NeedsTexts {
  std::string needs;
  std::string needs_with_count;
};

Guarded<std::optional<NeedsTexts>>& needs_text() {
  // A function-local static is built on first use and its initialisation is thread-safe, so
  // callers need no set-up step.
  static Guarded<std::optional<NeedsTexts>> texts{"The needs texts are unavailable."};
  return texts;
}

std::string replace_all(std::string text, std::string_view pattern, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // expanded again and the loop ends.
  for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + with.size())) {
    text.replace(at, pattern.size(), with);
  }
  return text;
}

}  // namespace

std::string needs_label(std::uint32_t count) {
  NeedsTexts texts{kDefaultNeeds, kDefaultNeedsWithCount};
  if (auto stored = needs_text().lock(); stored && stored->has_value()) {
    // Each text falls back by itself: an empty plain text keeps its default even when the counted
    // one was given.
    if (!(*stored)->needs.empty()) texts.needs = (*stored)->needs;
    if (!(*stored)->needs_with_count.empty()) texts.needs_with_count = (*stored)->needs_with_count;
  }
  if (count == 0) return texts.needs;
  return replace_all(texts.needs_with_count, "{count}", std::to_string(count));
}

void set_needs_text(std::string needs, std::string needs_with_count) {
  auto stored = needs_text().lock();
  if (!stored) return;
  *stored = NeedsTexts{std::move(needs), std::move(needs_with_count)};
}

}  // namespace qb
