#pragma once
// Optional values in log lines: Some("value") when present, None when absent.

#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qb {

inline std::string debug_text(const std::optional<std::string>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace qb
