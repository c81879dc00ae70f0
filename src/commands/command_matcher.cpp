/*
 * Groups the commands by name length with a counting sort, then looks a name up by comparing it
 * with its own length group only. The table is viewed, not copied, so it must outlive the matcher
 * and the pointers it returns.
 */
#include "commands/command_matcher.hpp"

#include <cstdlib>
#include <cstring>

namespace qb {
namespace {

bool equal_in_words(const char* left, const char* right, std::size_t length) {
  std::size_t offset = 0;
  for (; offset + 8 <= length; offset += 8) {
    std::uint64_t left_word;
    std::uint64_t right_word;
    std::memcpy(&left_word, left + offset, 8);
    std::memcpy(&right_word, right + offset, 8);
    if (left_word != right_word) return false;
  }
  if (offset == length) return true;
  // The last 1 to 7 bytes go into zeroed words, so the unfilled bytes compare equal and nothing
  // past either name is read.
  std::uint64_t left_word = 0;
  std::uint64_t right_word = 0;
  std::memcpy(&left_word, left + offset, length - offset);
  std::memcpy(&right_word, right + offset, length - offset);
  return left_word == right_word;
}

}  // namespace

CommandMatcher::CommandMatcher(std::span<const CommandSpec> commands) : commands_(commands) {
  if (commands.size() > kMostCommands) std::abort();
  std::array<std::uint8_t, kLongestName + 2> count{};
  for (const auto& command : commands) {
    if (command.name.size() < kShortestName || command.name.size() > kLongestName) std::abort();
    ++count[command.name.size()];
  }
  // Names of 9, 12 and 9 bytes give start_[9] = 0, start_[10] = 2 and start_[13] = 3, and order_
  // begins 0, 2, 1.
  for (std::size_t length = 1; length < start_.size(); ++length) {
    start_[length] = static_cast<std::uint8_t>(start_[length - 1] + count[length - 1]);
  }
  auto next = start_;
  for (std::size_t index = 0; index < commands.size(); ++index) {
    order_[next[commands[index].name.size()]++] = static_cast<std::uint8_t>(index);
  }
}

const CommandSpec* CommandMatcher::find(std::string_view name) const {
  const std::size_t length = name.size();
  // This check also keeps length + 1 within start_.
  if (length < kShortestName || length > kLongestName) return nullptr;
  for (std::size_t slot = start_[length]; slot < start_[length + 1]; ++slot) {
    const CommandSpec& candidate = commands_[order_[slot]];
    if (equal_in_words(name.data(), candidate.name.data(), length)) return &candidate;
  }
  return nullptr;
}

}  // namespace qb
