/*
 * Hands the daily file target and its filter to the log facade in one call; the filter's two
 * library entries take precedence over the Info default.
 */
#include "ui_logger/ui_logger.hpp"

#include <string>

#include "ui_logger/daily_ui_log_target.hpp"

namespace qb::ui_logger {

log::Filter ui_log_filter() {
  return log::Filter{
      .default_level = log::Level::info,
      .per_target = {{std::string(kRecognitionLibraryTarget), log::Level::error},
                     {std::string(kTensorLibraryTarget), log::Level::error}},
  };
}

void install(std::optional<std::filesystem::path> log_directory) {
  log::install(daily_ui_log_target(std::move(log_directory)), ui_log_filter());
}

}  // namespace qb::ui_logger
