/*
 * Turns each log record into a time-stamped line for the interface log's day file, with the error
 * descriptor as the fallback. All times derive from the record's own time, so a record logged just
 * before midnight goes to the old day's file even if it is written after. The object changes none
 * of its members after construction.
 */
#include "ui_logger/daily_ui_log_target.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "ui_logger/ui_log_record.hpp"

namespace qb::ui_logger {

DailyUiLogTarget::DailyUiLogTarget(std::optional<std::filesystem::path> directory, LocalZone zone, int error_fd)
    : directory_(std::move(directory)), zone_(std::move(zone)), error_fd_(error_fd) {}

void DailyUiLogTarget::write(const log::Record& record) {
  const ClockReading reading{record.time, zone_(record.time)};
  // The stamp and the day file use local time, while the prefix inside the message is in UTC, so
  // the two can show different dates.
  const std::string time_stamp = rfc3339_local_time(reading);
  const std::string message = utc_message_prefix(record.time, record.target, record.level) + std::string(record.message);

  if (!directory_) {
    write_to_error_output(ui_log_line(time_stamp, record.level, record.target, message));
    return;
  }
  auto written = write_ui_log_record(*directory_, local_date(reading), time_stamp, record.level, record.target, message);
  if (!written) {
    // Straight to the error output: logging the failure through the facade would come back here.
    write_to_error_output(fmt::format("[{}] ERROR [ui_logger] Unable to write UI log record: {}\n", time_stamp,
                                      written.error()) +
                          ui_log_line(time_stamp, record.level, record.target, message));
  }
}

// Repeats until all bytes are out, since write() may take only part: if 60 of 100 bytes go, the
// next call starts at the 61st. An interrupted call is retried; on any other error, or when
// nothing is written, the rest is dropped without a report.
void DailyUiLogTarget::write_to_error_output(std::string_view text) const {
  while (!text.empty()) {
    const ssize_t written = ::write(error_fd_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::unique_ptr<log::Output> daily_ui_log_target(std::optional<std::filesystem::path> directory) {
  return std::make_unique<DailyUiLogTarget>(std::move(directory), system_utc_offset, STDERR_FILENO);
}

}  // namespace qb::ui_logger
