#pragma once
// The native application menu: built once at set-up in English, its own items' clicks sent to the
// interface as events, relabelled in the interface language on request.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "menu/native_labels.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/menu_bar.hpp"
#include "platform/shell/shell.hpp"
#include "service_registry.hpp"

namespace qb {

// The menu of the application, kept in the registry once installed.
struct AppMenu {
  std::shared_ptr<MenuBar> bar;
};

// The submenus and items in order.
std::vector<MenuEntry> application_menu_entries();

// The event a click on the item `id` sends to every window, or none.
std::optional<std::string_view> click_event_for(std::string_view id);

// The text `labels` give the menu or tray entry `id`, or none.
std::optional<std::string> label_for(std::string_view id, const NativeLabels& labels);

// Builds and installs the menu on the main window, registers it and its click handler. Main thread.
Result<void> configure_menu(Shell& shell, ServiceRegistry& registry);

// Sets the text of every entry of `entries` (depth first) that `labels` name; the first failure ends it.
Result<void> relabel(const std::vector<MenuEntry>& entries, const NativeLabels& labels,
                     const std::function<Result<void>(std::string_view id, std::string_view text)>& set_text);

// Relabels the menu and the tray in the interface language. Main thread.
Result<void> set_native_labels(AppHandle& app, const NativeLabels& labels);

}  // namespace qb
