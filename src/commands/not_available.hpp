#pragma once
// The answer of a command whose feature is not part of this build yet.

#include <string_view>

#include <fmt/format.h>

#include "base/result.hpp"

namespace qb::commands {

inline Error not_available(std::string_view command) {
  return fail(fmt::format("`{}` is not available in this build yet.", command));
}

}  // namespace qb::commands
