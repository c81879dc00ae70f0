#pragma once
// The "event" shell module: pages listen to, and emit, named events.

#include <atomic>
#include <cstdint>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

class EventModule final : public ShellModule {
 public:
  explicit EventModule(AppHandle& app) : app_(app) {}
  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  AppHandle& app_;
  std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace qb
