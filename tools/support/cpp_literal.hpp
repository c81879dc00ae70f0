#pragma once
// Writing bytes as C++ source for the build generators.

#include <string>
#include <string_view>

namespace qb::tools {

// `bytes` as one or more adjacent string literals ("..." "..."), split into lines of about
// `line_width` characters, each continuation line starting with `indent`. Every byte survives:
// anything outside printable ASCII becomes a three-digit octal escape.
std::string cpp_string_literal(std::string_view bytes, std::size_t line_width = 0, std::string_view indent = {});

// A `std::string_view{...}` expression holding exactly `bytes`, embedded NUL bytes included.
std::string cpp_string_view(std::string_view bytes, std::size_t line_width = 0, std::string_view indent = {});

}  // namespace qb::tools
