#pragma once
// Accelerator text such as "Alt+Space", "CmdOrCtrl+Shift+K" or "F5", parsed into modifiers and
// one X key symbol. Needs no display.

#include <string_view>

#include "base/result.hpp"

namespace qb {

enum AcceleratorModifier : unsigned {
  kShiftModifier = 1u << 0,
  kControlModifier = 1u << 1,
  kAltModifier = 1u << 2,
  kSuperModifier = 1u << 3,
};

struct Accelerator {
  unsigned modifiers = 0;    // AcceleratorModifier bits
  unsigned long keysym = 0;  // the X key symbol of the one key
  bool operator==(const Accelerator&) const = default;
};

// Modifiers first, the key last, joined by "+"; names are case-insensitive and "CmdOrCtrl" is
// Control here. Fails with the sentence naming `text` as a shortcut this computer cannot use.
Result<Accelerator> parse_accelerator(std::string_view text);

// The sentence for accelerator text that does not parse (or names a key this keyboard lacks).
std::string unknown_shortcut_sentence(std::string_view text);

}  // namespace qb
