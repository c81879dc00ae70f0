#pragma once
// The times of a log record: the local RFC 3339 time stamp and the local date that names the day
// file, both from one clock reading, and the UTC prefix that the message carries.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace qb::ui_logger {

using TimePoint = std::chrono::system_clock::time_point;

// The local offset from UTC at a moment (negative west of Greenwich).
using LocalZone = std::function<std::chrono::seconds(TimePoint)>;

// The zone of the process (TZ or /etc/localtime).
std::chrono::seconds system_utc_offset(TimePoint moment);

// One reading of the clock, with the local offset in force at that moment.
struct ClockReading {
  TimePoint moment;
  std::chrono::seconds utc_offset;
};

struct LocalDate {
  int year;
  unsigned month;  // 1-12
  unsigned day;    // 1-31
};

LocalDate local_date(const ClockReading& reading);

// "2026-03-07T14:05:09.120+01:00": a fraction only when there is one (3, 6 or 9 digits, the
// fewest that hold it exactly), the offset always as +HH:MM or -HH:MM.
std::string rfc3339_local_time(const ClockReading& reading);

// "ui-07032026.log": day, month, year.
std::string ui_log_file_name(const LocalDate& date);

// "[2026-03-07][13:05:09][target][INFO] " in UTC, put in front of every logged text.
std::string utc_message_prefix(TimePoint moment, std::string_view target, log::Level level);

}  // namespace qb::ui_logger
