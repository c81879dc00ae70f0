#pragma once
// A log output for tests: keeps every line as "LEVEL message" (and echoes it to standard error),
// and lets a test wait for a line that another thread writes.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace qb::testing_support {

class CapturedLog final : public log::Output {
 public:
  // Installs a fresh capture as the process's log output; it stays until the next install.
  static CapturedLog& install() {
    auto output = std::make_unique<CapturedLog>();
    CapturedLog& installed = *output;
    log::install(std::move(output), log::Filter{});
    return installed;
  }

  void write(const log::Record& record) override {
    std::fprintf(stderr, "[%s %.*s] %.*s\n", log::level_name(record.level).data(), static_cast<int>(record.target.size()),
                 record.target.data(), static_cast<int>(record.message.size()), record.message.data());
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(log::level_name(record.level)) + " " + std::string(record.message));
    changed_.notify_all();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // The first line starting with `prefix`, waiting (at most 30 s, against hangs) for it.
  std::optional<std::string> wait_for(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& line : lines_) {
        if (line.starts_with(prefix)) {
          found = line;
          break;
        }
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace qb::testing_support
