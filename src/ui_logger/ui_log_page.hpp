#pragma once
// One page of lines of a day file of the interface log.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace qb::ui_logger {

struct UiLogPage {
  std::string file;
  std::uint64_t offset = 0;  // index of the page's first line
  std::uint64_t limit = 0;
  std::uint64_t page = 0;  // from 1; 0 for a file without lines
  std::uint64_t size_bytes = 0;
  std::uint64_t total_lines = 0;
  std::uint64_t total_pages = 0;
  std::vector<std::string> lines;  // oldest first, without line terminators
  std::uint64_t next_offset = 0;
  bool has_more = false;
};

// {"file", "offset", "limit", "page", "sizeBytes", "totalLines", "totalPages", "lines",
// "nextOffset", "hasMore"}, in that order.
nlohmann::ordered_json to_json(const UiLogPage& page);

inline constexpr std::uint64_t kMaxUiLogPageSize = 500;

// Reads all of `file` (a bare day-file name in `log_directory`) and keeps one page: the last
// page when `latest`, else the page that holds line `offset` (clamped to the last page). Lines
// end at LF, one CR before it is dropped, ill-formed UTF-8 becomes U+FFFD. Memory stays within
// two pages whatever the file's size. Failures answer only these sentences: "Unsupported UI log
// filename", "UI log page size must be between 1 and 500", "UI log file not found", "Unsupported
// UI log file", "Unable to read UI log file".
Result<UiLogPage> read_ui_log_page(const std::filesystem::path& log_directory, std::string_view file,
                                   std::uint64_t offset, std::uint64_t limit, bool latest);

}  // namespace qb::ui_logger
