/*
 * Locates the interface log directory and lists its day files, newest first. Names pass a strict
 * shape check before they are sorted, and the sort relies on it because it cuts the date out at
 * fixed positions. A missing directory counts as having no logs, while any other file system error
 * fails the whole listing.
 */
#include "ui_logger/ui_log_files.hpp"

#include <algorithm>
#include <system_error>

namespace qb::ui_logger {
namespace {

constexpr std::string_view kPrefix = "ui-";
constexpr std::string_view kExtension = ".log";
// Three characters of prefix, eight digits and four of extension.
constexpr std::size_t kNameLength = 15;

bool is_ascii_digit(char character) { return character >= '0' && character <= '9'; }

// "ui-DDMMYYYY.log" -> "YYYYMMDD", which orders as the days do.
std::string day_order_key(std::string_view name) {
  // For "ui-07032026.log" the digits are "07032026" and the key is "20260307". The name must have
  // passed is_ui_log_file_name.
  const std::string_view digits = name.substr(kPrefix.size(), 8);
  return std::string(digits.substr(4, 4)) + std::string(digits.substr(2, 2)) + std::string(digits.substr(0, 2));
}

}  // namespace

Result<std::filesystem::path> ui_log_directory(const Result<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) return fail("Unable to resolve UI log directory");
  return *app_data_dir / "logs";
}

// Checks the shape only, not the calendar: "ui-99999999.log" is accepted.
bool is_ui_log_file_name(std::string_view name) {
  if (name.size() != kNameLength || !name.starts_with(kPrefix) || !name.ends_with(kExtension)) return false;
  const std::string_view digits = name.substr(kPrefix.size(), 8);
  return std::all_of(digits.begin(), digits.end(), is_ascii_digit);
}

Result<std::vector<std::string>> list_ui_logs(const std::filesystem::path& log_directory) {
  const Error unable_to_list = fail("Unable to list UI log files");
  std::error_code error;
  std::filesystem::directory_iterator entries(log_directory, error);
  if (error == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
  if (error) return unable_to_list;

  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return unable_to_list;
    // Looks at the entry itself without following links, so a symbolic link to a log file is left
    // out.
    const auto own_type = entries->symlink_status(error).type();
    if (error) return unable_to_list;
    std::string name = entries->path().filename().string();
    if (own_type == std::filesystem::file_type::regular && is_ui_log_file_name(name)) names.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check; without this test a partial list would pass as complete.
  if (error) return unable_to_list;

  // Comparing with greater-than on the year-first keys puts the latest day at the front.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& left, const std::string& right) { return day_order_key(left) > day_order_key(right); });
  return names;
}

}  // namespace qb::ui_logger
