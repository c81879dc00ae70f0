#pragma once
// An application handle that records the events sent to windows.

#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/app_handle.hpp"

namespace qb::test {

class RecordingAppHandle final : public AppHandle {
 public:
  struct Sent {
    std::string window;  // empty for every window
    std::string event;
    nlohmann::json payload;
    std::string text;  // the payload as the window receives it, keys in the order they were built
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override { record({}, event, payload); }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    record(std::string(label), event, payload);
  }
  Result<std::filesystem::path> app_data_dir() const override { return fail("No data folder in this test."); }
  void exit(int) override {}

  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void record(std::string window, std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::move(window), std::string(event), payload, payload.dump()});
  }

  std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace qb::test
