#pragma once
// Finds a command of the table by its exact name: only the commands of the same length are
// compared, eight bytes at a time. Nothing is allocated or hashed per lookup.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "commands/command_binding.hpp"

namespace qb {

class CommandMatcher {
 public:
  static constexpr std::size_t kShortestName = 9;
  static constexpr std::size_t kLongestName = 39;
  static constexpr std::size_t kMostCommands = 64;

  // Every name must be 9 to 39 bytes long; there are at most 64 commands.
  explicit CommandMatcher(std::span<const CommandSpec> commands);

  // The command named exactly `name` (bytes, case-sensitive), or none.
  const CommandSpec* find(std::string_view name) const;

 private:
  std::span<const CommandSpec> commands_;
  // The commands sorted by name length; those of length n are order_[start_[n] .. start_[n + 1]).
  std::array<std::uint8_t, kMostCommands> order_{};
  std::array<std::uint8_t, kLongestName + 2> start_{};
};

}  // namespace qb
