#include "ui_logger/valid_utf8.hpp"

#include <cstddef>

namespace qb::ui_logger {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at the start of `text`, or 0 when it is ill-formed;
// `valid_prefix` is then the number of bytes that began a sequence before it broke off.
std::size_t sequence_length(std::string_view text, std::size_t& valid_prefix) {
  const auto lead = static_cast<unsigned char>(text[0]);
  valid_prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // no overlong forms
    if (lead == 0xED) second_max = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // no overlong forms
    if (lead == 0xF4) second_max = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= text.size()) return 0;
    const auto byte = static_cast<unsigned char>(text[index]);
    const bool fits = index == 1 ? byte >= second_min && byte <= second_max : is_continuation(byte);
    if (!fits) return 0;
    valid_prefix = index + 1;
  }
  return length;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t valid_prefix = 0;
    const std::size_t length = sequence_length(text.substr(position), valid_prefix);
    if (length > 0) {
      result.append(text.substr(position, length));
      position += length;
    } else {
      result.append(kReplacementCharacter);
      position += valid_prefix;
    }
  }
  return result;
}

}  // namespace qb::ui_logger
