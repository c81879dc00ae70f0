#pragma once
// An application handle that records the events sent to windows and offers shared objects
// (the desktop notifier, the main window's focus) the way the running program does.

#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/app_handle.hpp"
#include "service_registry.hpp"

namespace qb::test {

class RegistryAppHandle final : public AppHandle {
 public:
  struct Sent {
    std::string window;  // empty for every window
    std::string event;
    nlohmann::json payload;
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override { record({}, event, payload); }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    record(std::string(label), event, payload);
  }
  Result<std::filesystem::path> app_data_dir() const override { return fail("No data folder in this test."); }
  void exit(int) override {}
  ServiceRegistry* services() override { return &registry; }

  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::vector<nlohmann::json> payloads(const std::string& event) {
    std::vector<nlohmann::json> found;
    for (auto& sent : sent()) {
      if (sent.event == event) found.push_back(sent.payload);
    }
    return found;
  }

  ServiceRegistry registry;

 private:
  void record(std::string window, std::string_view event, const nlohmann::json& payload) {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::move(window), std::string(event), payload});
  }

  std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace qb::test
