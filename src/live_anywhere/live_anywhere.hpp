#pragma once
// The native side of the Live voice window: its shared state, the tray icon with its menu and
// the push-to-talk handler.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "platform/shell/global_shortcut.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/tray.hpp"
#include "service_registry.hpp"

namespace qb {

inline constexpr const char* kMenuBarUnavailable = "The menu bar state is unavailable.";
inline constexpr const char* kShortcutUnavailable = "The shortcut state is unavailable.";

struct Hotkey {
  std::string accelerator;
};

// The tray menu's "live-needs" item (through its menu) and the count it shows.
struct NeedsItem {
  std::shared_ptr<TrayMenu> menu;
  std::uint32_t count = 0;
};

struct LiveAnywhereState {
  Guarded<std::shared_ptr<TrayIcon>> tray_icon{kMenuBarUnavailable};
  Guarded<std::optional<Hotkey>> hotkey{kShortcutUnavailable};
  Guarded<NeedsItem> needs_item{kMenuBarUnavailable};
  Guarded<std::shared_ptr<TrayMenu>> tray_menu{kMenuBarUnavailable};
};

// The tray menu's needs text for `count`: the plain text for 0, else the counted text with every
// "{count}" replaced.
std::string needs_label(std::uint32_t count);
// Replaces both needs texts (an empty one falls back to its default when read).
void set_needs_text(std::string needs, std::string needs_with_count);

// Builds the tray icon and its menu and keeps them in `state`. Main thread.
Result<void> configure_tray(Shell& shell, LiveAnywhereState& state);

// The handler the global-shortcut module calls for presses and releases of the registered shortcut.
ShortcutHandler push_to_talk_handler(ServiceRegistry& registry);

}  // namespace qb
