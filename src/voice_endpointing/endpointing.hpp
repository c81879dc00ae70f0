#pragma once
// How long a pause ends the user's turn, from the text recognized so far: a question, or a
// sentence that ends and does not trail off into a continuer phrase ("and so"), ends after
// 900 ms; anything else after the full pause.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::voice_endpointing {

inline constexpr std::uint64_t kDefaultPauseMs = 3000;
inline constexpr std::uint64_t kMinimumPauseMs = 1000;
inline constexpr std::uint64_t kMaximumPauseMs = 10000;
inline constexpr std::uint64_t kFinishedSentencePauseMs = 900;

// False when the text's last words are one of the continuer phrases (lowercased, trimmed).
bool sounds_finished(std::string_view text, const std::vector<std::string>& continuers);

class Endpointing {
 public:
  // The pause clamped to 1 000 … 10 000 ms (3 000 when none); continuers trimmed and lowercased,
  // the empty ones dropped.
  Endpointing(std::optional<std::uint64_t> pause_ms, const std::vector<std::string>& continuers);

  std::uint64_t pause_after(std::string_view text) const;

  std::uint64_t pause_ms() const { return pause_ms_; }
  const std::vector<std::string>& continuers() const { return continuers_; }

 private:
  std::uint64_t pause_ms_;
  std::vector<std::string> continuers_;
};

}  // namespace qb::voice_endpointing
