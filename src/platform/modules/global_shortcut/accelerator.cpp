/*
 * Parses shortcut texts such as "Ctrl+Shift+K" into a modifier mask and an X11 key symbol.
 * parse_accelerator splits at the plus signs, looks up every part but the last as a modifier, and
 * passes the last to key_symbol. Parts are trimmed and lower-cased first, so case and surrounding
 * spaces do not matter. Any part that is not recognised fails the whole text, and the message
 * quotes it as given.
 */
#include "platform/modules/global_shortcut/accelerator.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace qb {
namespace {

struct Name {
  std::string_view name;
  unsigned long value;
};

// Names must be in lower case, because the text is lowered before the lookup. Several names share
// one bit, so parse_accelerator treats them as the same modifier.
constexpr std::array kModifierNames{
    Name{"shift", kShiftModifier},      Name{"ctrl", kControlModifier},  Name{"control", kControlModifier},
    Name{"cmdorctrl", kControlModifier}, Name{"commandorcontrol", kControlModifier},
    Name{"alt", kAltModifier},          Name{"option", kAltModifier},
    Name{"super", kSuperModifier},      Name{"meta", kSuperModifier},    Name{"cmd", kSuperModifier},
    Name{"command", kSuperModifier},
};

// The plus sign separates parts and so can never be a key name itself; the key is written as
// "plus".
constexpr std::array kKeyNames{
    Name{"space", XK_space},         Name{"enter", XK_Return},          Name{"return", XK_Return},
    Name{"tab", XK_Tab},             Name{"escape", XK_Escape},         Name{"esc", XK_Escape},
    Name{"backspace", XK_BackSpace}, Name{"delete", XK_Delete},         Name{"del", XK_Delete},
    Name{"insert", XK_Insert},       Name{"home", XK_Home},             Name{"end", XK_End},
    Name{"pageup", XK_Prior},        Name{"pagedown", XK_Next},         Name{"up", XK_Up},
    Name{"down", XK_Down},           Name{"left", XK_Left},             Name{"right", XK_Right},
    Name{"arrowup", XK_Up},          Name{"arrowdown", XK_Down},        Name{"arrowleft", XK_Left},
    Name{"arrowright", XK_Right},    Name{"plus", XK_plus},             Name{"minus", XK_minus},
    Name{"printscreen", XK_Print},   Name{"pause", XK_Pause},           Name{"capslock", XK_Caps_Lock},
    Name{",", XK_comma},             Name{".", XK_period},              Name{"/", XK_slash},
    Name{";", XK_semicolon},         Name{"'", XK_apostrophe},          Name{"`", XK_grave},
    Name{"[", XK_bracketleft},       Name{"]", XK_bracketright},        Name{"\\", XK_backslash},
    Name{"-", XK_minus},             Name{"=", XK_equal},
};

std::string lower(std::string_view text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // The result still points into the caller's text and is valid only as long as that is.
  return text;
}

template <std::size_t N>
std::optional<unsigned long> look_up(const std::array<Name, N>& names, std::string_view name) {
  for (const auto& entry : names) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

std::optional<unsigned long> function_key(std::string_view name) {
  // At most two digits may follow the "f", so `number` stays below 100. A lone "f" never gets
  // here, since key_symbol has already taken it as a letter.
  if (name.size() < 2 || name.size() > 3 || name.front() != 'f') return std::nullopt;
  int number = 0;
  for (char c : name.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // The check on the first digit rejects padded forms such as "f05". The symbols are consecutive,
  // so "f12" gives XK_F1 + 11.
  if (number < 1 || number > 24 || name[1] == '0') return std::nullopt;
  return XK_F1 + static_cast<unsigned long>(number - 1);
}

std::optional<unsigned long> key_symbol(std::string_view name) {
  // Letters give the lower-case symbol even when Shift is among the modifiers: "c" is XK_a + 2.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return XK_a + static_cast<unsigned long>(name[0] - 'a');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return XK_0 + static_cast<unsigned long>(name[0] - '0');
  if (auto key = function_key(name)) return key;
  return look_up(kKeyNames, name);
}

// The result has at least one part, since an empty text gives one empty part, and
// parse_accelerator relies on this when it takes the last one. "ctrl++" gives "ctrl" and two empty
// parts, which it then refuses.
std::vector<std::string_view> split_on_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    parts.push_back(trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

}  // namespace

std::string unknown_shortcut_sentence(std::string_view text) {
  return fmt::format("\u201c{}\u201d is not a shortcut this computer understands.", text);
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  const auto parts = split_on_plus(text);
  Accelerator accelerator;
  // Comparing i + 1 with the size leaves out the last part, which is the key. With "F5" alone the
  // loop does not run, so a key without modifiers is accepted.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = look_up(kModifierNames, lower(parts[i]));
    // A modifier whose bit is already set is refused, even under another name: "cmd+super+a" fails
    // because both names stand for the super bit.
    if (!modifier || (accelerator.modifiers & *modifier)) return fail(unknown_shortcut_sentence(text));
    accelerator.modifiers |= static_cast<unsigned>(*modifier);
  }
  // The key names include no modifiers, so "ctrl+shift" fails here on "shift".
  auto key = key_symbol(lower(parts.back()));
  if (!key) return fail(unknown_shortcut_sentence(text));
  accelerator.keysym = *key;
  return accelerator;
}

}  // namespace qb
