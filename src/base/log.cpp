/*
 * Keeps one process-wide output and filter behind a reader-writer lock. Checking a level and
 * writing a record take the lock shared, while installing takes it exclusively, so a replaced
 * output is not destroyed while a write is using it. The level check and the write lock
 * separately, so an install can fall between them.
 */
#include "base/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace qb::log {
namespace {

class StandardErrorOutput final : public Output {
 public:
  void write(const Record& record) override {
    std::fprintf(stderr, "[%s %s] %.*s\n", level_name(record.level).data(), std::string(record.target).c_str(),
                 static_cast<int>(record.message.size()), record.message.data());
  }
};

struct Facade {
  std::shared_mutex mutex;
  std::unique_ptr<Output> output = std::make_unique<StandardErrorOutput>();
  Filter filter;
};

Facade& facade() {
  // Built on first use, so logging also works during the initialisation of other static objects.
  static Facade instance;
  return instance;
}

bool target_covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  // "a" covers "a" and "a::b" but not "ab".
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

Level level_for(const Filter& filter, std::string_view target) {
  Level level = filter.default_level;
  std::size_t longest = 0;
  for (const auto& [prefix, prefix_level] : filter.per_target) {
    // The longest covering prefix wins; between equal prefixes the later entry does.
    if (prefix.size() >= longest && target_covers(prefix, target)) {
      longest = prefix.size();
      level = prefix_level;
    }
  }
  return level;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

void install(std::unique_ptr<Output> output, Filter filter) {
  auto& state = facade();
  std::unique_lock lock(state.mutex);
  state.output = std::move(output);
  state.filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  auto& state = facade();
  std::shared_lock lock(state.mutex);
  // Lower numbers are more severe: at info (3), warn (2) passes and debug (4) does not.
  return level <= level_for(state.filter, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& state = facade();
  std::shared_lock lock(state.mutex);
  // Installing a null output silences logging.
  if (!state.output) return;
  state.output->write(Record{level, target, message, std::chrono::system_clock::now()});
}

}  // namespace qb::log
