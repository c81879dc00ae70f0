// Measures the two costs of the interface log that users can feel:
//  - the time of a "latest" page (100 lines) of 10, 50 and 100 MB day files: the log viewer asks
//    for it on the main thread, and every page reads the whole file (target: 50 MB < 250 ms);
//  - the records per second that 8 threads get through the writer, redaction included.
//
//   ui_log_bench [--runs N]   (default 5 page reads per size)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "ui_logger/daily_ui_log_target.hpp"
#include "ui_logger/ui_log_page.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kPageSize = 100;
constexpr int kWriterThreads = 8;
constexpr int kRecordsPerWriter = 20000;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lines shaped like the writer's, with a message length that varies as real ones do.
void write_day_file(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t written = 0;
  for (std::uint64_t index = 0; written < bytes; ++index) {
    const std::string line = fmt::format(
        "[2026-03-07T14:05:09.{:03}+01:00] INFO [app_lib::background_notifications::registry] "
        "[2026-03-07][13:05:09][app_lib::background_notifications::registry][INFO] event {} of the stream {}\n",
        index % 1000, index, std::string(index % 120, 'x'));
    out << line;
    written += line.size();
  }
}

bool benchmark_latest_pages(const fs::path& logs, int runs) {
  for (const std::uint64_t megabytes : {10, 50, 100}) {
    const std::string name = fmt::format("ui-{:02}012026.log", megabytes % 31 + 1);
    write_day_file(logs / name, megabytes * 1024 * 1024);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      auto page = qb::ui_logger::read_ui_log_page(logs, name, 0, kPageSize, true);
      times.push_back(milliseconds_since(start));
      if (!page || page->lines.empty() || page->next_offset != page->total_lines) {
        std::fprintf(stderr, "latest page of %s failed: %s\n", name.c_str(),
                     page ? "it does not end the file" : page.error().c_str());
        return false;
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("latest_page_ms size_mb=%llu median=%.1f max=%.1f%s\n", static_cast<unsigned long long>(megabytes),
                times[times.size() / 2], times.back(), megabytes == 50 ? " target=250" : "");
    fs::remove(logs / name);
  }
  return true;
}

void benchmark_writers(const fs::path& logs) {
  qb::ui_logger::DailyUiLogTarget target(logs, [](auto) { return std::chrono::seconds(3600); }, STDERR_FILENO);
  const std::string message =
      R"(POST /auth/enroll answered {"service_token":"st_live_0123456789","profile":"p1"} )"
      "with Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.signature for /cb?code=abc&state=xyz";
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int thread = 0; thread < kWriterThreads; ++thread) {
    writers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int record = 0; record < kRecordsPerWriter; ++record) {
        target.write(qb::log::Record{qb::log::Level::info, "app_lib::bench", message, std::chrono::system_clock::now()});
      }
    });
  }
  const auto start = Clock::now();
  go = true;
  for (auto& writer : writers) writer.join();
  const double seconds = milliseconds_since(start) / 1000.0;
  std::printf("records_per_second threads=%d value=%.0f\n", kWriterThreads,
              kWriterThreads * kRecordsPerWriter / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int index = 1; index < argc; ++index) {
    if (std::string(argv[index]) == "--runs" && index + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++index]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "qb-ui-log-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path logs = pattern;
  const bool paged = benchmark_latest_pages(logs, runs);
  if (paged) benchmark_writers(logs);
  fs::remove_all(logs);
  return paged ? 0 : 1;
}
