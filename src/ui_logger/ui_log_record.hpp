#pragma once
// One record of the daily interface log: its line and its append to the day file.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/result.hpp"
#include "ui_logger/log_time.hpp"

namespace qb::ui_logger {

// "[{time_stamp}] {LEVEL} [{target}] {message}\n" with the message redacted and any ill-formed
// UTF-8 replaced.
std::string ui_log_line(std::string_view time_stamp, log::Level level, std::string_view target,
                        std::string_view message);

// Creates `directory` (0700) when missing and tightens it to 0700, then appends the line in one
// write to the day file of `date`, created 0600 and tightened to 0600 on the open file. The file
// is opened and closed for this record alone and never through a symbolic link. The error is
// the failing operation with the system's reason.
Result<void> write_ui_log_record(const std::filesystem::path& directory, const LocalDate& date,
                                 std::string_view time_stamp, log::Level level, std::string_view target,
                                 std::string_view message);

}  // namespace qb::ui_logger
