#pragma once
// Commands that list and page through the daily interface logs.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb::commands {

// The log file names, newest first.
Result<std::vector<std::string>> list_ui_logs(AppHandle& app);

// One page of `file`: `limit` lines from `offset`, counted from the end when `latest`.
Result<nlohmann::ordered_json> read_ui_log_page(AppHandle& app, const std::string& file, std::uint64_t offset,
                                                std::uint64_t limit, bool latest);

}  // namespace qb::commands
