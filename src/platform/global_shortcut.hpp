#pragma once
// The global keyboard shortcut module: it holds the handler that shortcut presses and releases
// reach. Registering shortcuts comes with the push-to-talk command.

#include <functional>
#include <string>

#include "platform/pending_module.hpp"

namespace qb {

enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(const std::string& shortcut, ShortcutState state)>;

class GlobalShortcutModule final : public ShellModule {
 public:
  explicit GlobalShortcutModule(ShortcutHandler handler) : handler_(std::move(handler)), pending_("global-shortcut") {}
  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override {
    pending_.call(operation, args, window_label, std::move(respond));
  }
  const ShortcutHandler& handler() const { return handler_; }

 private:
  ShortcutHandler handler_;
  PendingModule pending_;
};

}  // namespace qb
