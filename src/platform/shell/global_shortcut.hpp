#pragma once
// The global keyboard shortcut module: accelerators grabbed for the whole desktop, whose presses
// and releases reach one handler on the main thread. Native callers only; pages have no
// operations here.

#include <functional>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace qb {

enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(const std::string& shortcut, ShortcutState state)>;

class GlobalShortcutModule final : public ShellModule {
 public:
  explicit GlobalShortcutModule(ShortcutHandler handler);
  ~GlobalShortcutModule() override;

  // Grabs `accelerator` ("Alt+Space", "CmdOrCtrl+Shift+K", "F5") and reports its presses and
  // releases under that text. A held key is one press. Registering a text that is already
  // registered changes nothing. Fails with the sentence for an unknown shortcut, or for one
  // that another application holds. Main thread.
  Result<void> register_shortcut(const std::string& accelerator);
  // Releases `accelerator`; nothing when it is not registered. Main thread.
  void unregister_shortcut(const std::string& accelerator);
  bool is_registered(const std::string& accelerator) const;

  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The sentence for an accelerator that another application already holds.
std::string shortcut_in_use_sentence(std::string_view accelerator);

}  // namespace qb
