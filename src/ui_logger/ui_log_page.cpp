#include "ui_logger/ui_log_page.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/unique_fd.hpp"
#include "ui_logger/ui_log_files.hpp"
#include "ui_logger/valid_utf8.hpp"

namespace qb::ui_logger {
namespace {

constexpr std::size_t kReadBufferSize = 8192;

// The last `capacity` lines handed out, oldest first; a new line reuses the oldest one's slot.
class RecentLines {
 public:
  explicit RecentLines(std::uint64_t capacity) : capacity_(capacity) {}

  std::string& start_line() {
    if (slots_.size() < capacity_) {
      slots_.emplace_back();
      return slots_.back();
    }
    std::string& slot = slots_[oldest_];
    oldest_ = (oldest_ + 1) % slots_.size();
    slot.clear();
    return slot;
  }

  // The newest `count` lines (at most all of them), oldest first.
  std::vector<std::string> take_newest(std::uint64_t count) {
    count = std::min<std::uint64_t>(count, slots_.size());
    std::vector<std::string> newest;
    newest.reserve(count);
    for (std::uint64_t skipped = slots_.size() - count, index = 0; index < count; ++index) {
      newest.push_back(std::move(slots_[(oldest_ + skipped + index) % slots_.size()]));
    }
    return newest;
  }

 private:
  std::uint64_t capacity_;
  std::vector<std::string> slots_;
  std::size_t oldest_ = 0;
};

// Decides, line by line, which lines a page may need. With `latest`, the newest `limit` lines.
// Otherwise the lines of the requested page, and, until that page starts, the newest `limit`
// lines before it: when the file ends before the requested page, the answer is the last page,
// and those are its lines.
class PageCollector {
 public:
  PageCollector(std::uint64_t offset, std::uint64_t limit, bool latest)
      : limit_(limit), latest_(latest), requested_page_(offset / limit), recent_(limit) {}

  // Where the bytes of line `index` go, or null when no page answer can hold it.
  std::string* start_line(std::uint64_t index) {
    if (latest_) return &recent_.start_line();
    const std::uint64_t page_start = requested_page_ * limit_;
    if (index < page_start) return &recent_.start_line();
    if (index - page_start < limit_) return &requested_lines_.emplace_back();
    return nullptr;
  }

  UiLogPage finish(std::uint64_t total_lines) {
    UiLogPage page;
    page.limit = limit_;
    page.total_lines = total_lines;
    page.total_pages = total_lines / limit_ + (total_lines % limit_ != 0 ? 1 : 0);
    const std::uint64_t last_page = page.total_pages == 0 ? 0 : page.total_pages - 1;
    const std::uint64_t page_index = latest_ ? last_page : std::min(requested_page_, last_page);
    page.offset = page_index * limit_;
    const std::uint64_t count = std::min(limit_, total_lines - page.offset);
    page.lines = !latest_ && page_index == requested_page_ ? std::move(requested_lines_) : recent_.take_newest(count);
    for (auto& line : page.lines) line = replace_invalid_utf8(line);
    page.page = page.total_pages == 0 ? 0 : page_index + 1;
    page.next_offset = page.offset + page.lines.size();
    page.has_more = page.next_offset < total_lines;
    return page;
  }

 private:
  std::uint64_t limit_;
  bool latest_;
  std::uint64_t requested_page_;
  RecentLines recent_;
  std::vector<std::string> requested_lines_;
};

// Counts the lines of `fd` to its end and hands the bytes of each to the collector. A line ends
// at LF; the LF and one CR right before it are not part of it; a last line without LF counts.
Result<std::uint64_t> read_lines(int fd, PageCollector& collector) {
  std::array<char, kReadBufferSize> buffer;
  std::uint64_t line_count = 0;
  bool line_open = false;
  std::string* sink = nullptr;
  for (;;) {
    const ssize_t read_size = ::read(fd, buffer.data(), buffer.size());
    if (read_size < 0) {
      if (errno == EINTR) continue;
      return fail("Unable to read UI log file");
    }
    if (read_size == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(read_size));
    while (!chunk.empty()) {
      if (!line_open) {
        sink = collector.start_line(line_count);
        line_open = true;
      }
      const std::size_t line_feed = chunk.find('\n');
      if (sink) sink->append(chunk.substr(0, line_feed));
      if (line_feed == std::string_view::npos) break;
      if (sink && !sink->empty() && sink->back() == '\r') sink->pop_back();
      ++line_count;
      line_open = false;
      chunk.remove_prefix(line_feed + 1);
    }
  }
  if (line_open) ++line_count;
  return line_count;
}

}  // namespace

nlohmann::ordered_json to_json(const UiLogPage& page) {
  nlohmann::ordered_json json;
  json["file"] = page.file;
  json["offset"] = page.offset;
  json["limit"] = page.limit;
  json["page"] = page.page;
  json["sizeBytes"] = page.size_bytes;
  json["totalLines"] = page.total_lines;
  json["totalPages"] = page.total_pages;
  json["lines"] = page.lines;
  json["nextOffset"] = page.next_offset;
  json["hasMore"] = page.has_more;
  return json;
}

Result<UiLogPage> read_ui_log_page(const std::filesystem::path& log_directory, std::string_view file,
                                   std::uint64_t offset, std::uint64_t limit, bool latest) {
  if (!is_ui_log_file_name(file) || std::filesystem::path(file).filename() != file) {
    return fail("Unsupported UI log filename");
  }
  if (limit < 1 || limit > kMaxUiLogPageSize) return fail("UI log page size must be between 1 and 500");

  const std::filesystem::path path = log_directory / file;
  struct stat own_status {};
  if (::lstat(path.c_str(), &own_status) != 0) {
    return fail(errno == ENOENT ? "UI log file not found" : "Unable to read UI log file");
  }
  if (!S_ISREG(own_status.st_mode)) return fail("Unsupported UI log file");

  // Not through a link put there since, and without blocking should a pipe have taken its place.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return fail("UI log file not found");
    if (errno == ELOOP) return fail("Unsupported UI log file");
    return fail("Unable to read UI log file");
  }
  struct stat open_status {};
  if (::fstat(fd.get(), &open_status) != 0) return fail("Unable to read UI log file");
  if (!S_ISREG(open_status.st_mode)) return fail("Unsupported UI log file");

  PageCollector collector(offset, limit, latest);
  auto total_lines = read_lines(fd.get(), collector);
  if (!total_lines) return std::move(total_lines).take_error();

  UiLogPage page = collector.finish(*total_lines);
  page.file = std::string(file);
  page.size_bytes = static_cast<std::uint64_t>(open_status.st_size);
  return page;
}

}  // namespace qb::ui_logger
