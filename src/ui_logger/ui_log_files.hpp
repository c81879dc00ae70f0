#pragma once
// The day files of the interface log as the log viewer sees them: bare names, newest day first.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qb::ui_logger {

// `logs` under the application data directory, or "Unable to resolve UI log directory".
Result<std::filesystem::path> ui_log_directory(const Result<std::filesystem::path>& app_data_dir);

// "ui-" + eight ASCII digits + ".log", exactly 15 bytes; the digits need not form a real date.
bool is_ui_log_file_name(std::string_view name);

// The day files in `log_directory`, newest day first (stable for equal days). Only regular files
// by their own type count: links are not followed. A missing directory lists nothing; any other
// failure is "Unable to list UI log files".
Result<std::vector<std::string>> list_ui_logs(const std::filesystem::path& log_directory);

}  // namespace qb::ui_logger
