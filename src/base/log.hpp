#pragma once
// The process-wide log facade: records with a level and a target (a module path such as
// "service_manager") go to one installed output. Until an output is installed, records go to
// standard error.

#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>

namespace qb::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::chrono::system_clock::time_point time;
};

class Output {
 public:
  virtual ~Output() = default;
  virtual void write(const Record& record) = 0;  // called from any thread
};

struct Filter {
  Level default_level = Level::info;
  // Targets with their own level; a target also matches its sub-paths ("a" covers "a::b").
  std::vector<std::pair<std::string, Level>> per_target;
};

// Replaces the output and the filter. Thread-safe.
void install(std::unique_ptr<Output> output, Filter filter);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> pattern, Args&&... args) {
  if (enabled(Level::error, target)) write(Level::error, target, fmt::format(pattern, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> pattern, Args&&... args) {
  if (enabled(Level::warn, target)) write(Level::warn, target, fmt::format(pattern, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> pattern, Args&&... args) {
  if (enabled(Level::info, target)) write(Level::info, target, fmt::format(pattern, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> pattern, Args&&... args) {
  if (enabled(Level::debug, target)) write(Level::debug, target, fmt::format(pattern, std::forward<Args>(args)...));
}

}  // namespace qb::log
