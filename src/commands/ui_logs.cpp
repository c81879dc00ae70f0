/*
 * Finds the log directory from the application's data directory anew on each call, then leaves
 * listing and paging to ui_logger. An error from either step is returned unchanged.
 */
#include "commands/ui_logs.hpp"

#include "ui_logger/ui_log_files.hpp"
#include "ui_logger/ui_log_page.hpp"

namespace qb::commands {

Result<std::vector<std::string>> list_ui_logs(AppHandle& app) {
  auto logs = ui_logger::ui_log_directory(app.app_data_dir());
  if (!logs) return std::move(logs).take_error();
  return ui_logger::list_ui_logs(*logs);
}

Result<nlohmann::ordered_json> read_ui_log_page(AppHandle& app, const std::string& file, std::uint64_t offset,
                                                std::uint64_t limit, bool latest) {
  auto logs = ui_logger::ui_log_directory(app.app_data_dir());
  if (!logs) return std::move(logs).take_error();
  auto page = ui_logger::read_ui_log_page(*logs, file, offset, limit, latest);
  // Checked before the conversion, since to_json needs an actual page.
  if (!page) return std::move(page).take_error();
  return ui_logger::to_json(*page);
}

}  // namespace qb::commands
