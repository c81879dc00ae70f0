#pragma once
// The "event" shell module: pages listen to, and emit, named events.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

class EventModule final : public ShellModule {
 public:
  // Told, after the page has its answer, that a page of a window listens to an event.
  using ListenObserver = std::function<void(std::string_view window_label, std::string_view event)>;

  explicit EventModule(AppHandle& app, ListenObserver on_listen = {}) : app_(app), on_listen_(std::move(on_listen)) {}
  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  AppHandle& app_;
  ListenObserver on_listen_;
  std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace qb
