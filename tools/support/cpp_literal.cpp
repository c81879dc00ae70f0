#include "support/cpp_literal.hpp"

#include <fmt/format.h>

namespace qb::tools {

std::string cpp_string_literal(std::string_view bytes, std::size_t line_width, std::string_view indent) {
  std::string out = "\"";
  std::size_t line_start = 0;
  for (unsigned char byte : bytes) {
    if (line_width != 0 && out.size() - line_start >= line_width) {
      out += "\"\n";
      line_start = out.size();
      out += indent;
      out += '"';
    }
    // '?' is escaped so no trigraph can form; an octal escape always has three digits, so a digit
    // that follows it is never swallowed.
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f && byte != '?') {
      out += static_cast<char>(byte);
    } else {
      out += fmt::format("\\{:03o}", byte);
    }
  }
  out += '"';
  return out;
}

std::string cpp_string_view(std::string_view bytes, std::size_t line_width, std::string_view indent) {
  return fmt::format("std::string_view{{{}, {}}}", cpp_string_literal(bytes, line_width, indent), bytes.size());
}

}  // namespace qb::tools
