/*
 * Turns one clock reading into the texts and the date that a log record needs. Local values come
 * from adding the UTC offset to the moment and then splitting the sum as if it were UTC, while the
 * message prefix splits the unshifted moment. The offset travels with the reading, so the stamp
 * and the file's date cannot disagree.
 */
#include "ui_logger/log_time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace qb::ui_logger {
namespace {

using namespace std::chrono;

struct CivilTime {
  year_month_day date;
  hh_mm_ss<nanoseconds> time;
};

// Rounds down to midnight, not toward zero, so the time of day stays non-negative for moments
// before 1970 too.
CivilTime civil_time(sys_time<nanoseconds> moment) {
  const auto day = floor<days>(moment);
  return CivilTime{year_month_day(day), hh_mm_ss<nanoseconds>(moment - day)};
}

// The result is typed as system time but holds the local wall clock; use it only for splitting
// into fields, never as a real moment.
sys_time<nanoseconds> local_moment(const ClockReading& reading) {
  return time_point_cast<nanoseconds>(reading.moment) + reading.utc_offset;
}

std::string date_text(const year_month_day& date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string time_of_day_text(const hh_mm_ss<nanoseconds>& time) {
  return fmt::format("{:02}:{:02}:{:02}", time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Picks the shortest of three widths without losing digits: 120,000,000 ns gives ".120",
// 120,500,000 ns gives ".120500", and one more nanosecond gives ".120500001".
std::string fraction_text(nanoseconds fraction) {
  const auto value = fraction.count();
  if (value == 0) return "";
  if (value % 1'000'000 == 0) return fmt::format(".{:03}", value / 1'000'000);
  if (value % 1'000 == 0) return fmt::format(".{:06}", value / 1'000);
  return fmt::format(".{:09}", value);
}

// The sign is taken separately because the hours alone would lose it: -1800 s is 30 minutes west
// and prints "-00:30". Seconds beyond whole minutes are cut off.
std::string offset_text(seconds offset) {
  const char sign = offset < seconds::zero() ? '-' : '+';
  const auto minutes_east = abs(duration_cast<minutes>(offset)).count();
  return fmt::format("{}{:02}:{:02}", sign, minutes_east / 60, minutes_east % 60);
}

}  // namespace

// Asks for the offset in force at that moment, so daylight saving time is included; if the
// conversion fails, the time is treated as UTC.
seconds system_utc_offset(TimePoint moment) {
  const std::time_t whole_seconds = system_clock::to_time_t(floor<seconds>(moment));
  std::tm local{};
  if (localtime_r(&whole_seconds, &local) == nullptr) return seconds::zero();
  return seconds(local.tm_gmtoff);
}

LocalDate local_date(const ClockReading& reading) {
  const year_month_day date(floor<days>(local_moment(reading)));
  return LocalDate{static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day())};
}

std::string rfc3339_local_time(const ClockReading& reading) {
  const auto local = civil_time(local_moment(reading));
  return date_text(local.date) + "T" + time_of_day_text(local.time) + fraction_text(local.time.subseconds()) +
         offset_text(reading.utc_offset);
}

// The day comes first, so sorting these names as text does not sort them by date.
std::string ui_log_file_name(const LocalDate& date) {
  return fmt::format("ui-{:02}{:02}{:04}.log", date.day, date.month, date.year);
}

std::string utc_message_prefix(TimePoint moment, std::string_view target, log::Level level) {
  const auto utc = civil_time(time_point_cast<nanoseconds>(moment));
  return fmt::format("[{}][{}][{}][{}] ", date_text(utc.date), time_of_day_text(utc.time), target,
                     log::level_name(level));
}

}  // namespace qb::ui_logger
