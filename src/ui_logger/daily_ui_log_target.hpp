#pragma once
// The log output that writes every record, redacted, to the day file of the interface log.

#include <filesystem>
#include <memory>
#include <optional>

#include "base/log.hpp"
#include "ui_logger/log_time.hpp"

namespace qb::ui_logger {

// Writes each record on the thread that logged it, holding no lock and no open file. Without a
// directory, each line goes to `error_fd` instead. A record that cannot be written costs two
// lines on `error_fd` (the failure and the record's own line) and is lost; the next record tries
// again. The component that logged never sees a failure.
class DailyUiLogTarget final : public log::Output {
 public:
  DailyUiLogTarget(std::optional<std::filesystem::path> directory, LocalZone zone, int error_fd);

  // The record's time is its one clock reading: time stamp, day file and UTC prefix all come
  // from it.
  void write(const log::Record& record) override;

 private:
  void write_to_error_output(std::string_view text) const;

  std::optional<std::filesystem::path> directory_;
  LocalZone zone_;
  int error_fd_;
};

// The target of the interface log for `directory` (none: standard error only), in the
// process's own time zone.
std::unique_ptr<log::Output> daily_ui_log_target(std::optional<std::filesystem::path> directory);

}  // namespace qb::ui_logger
