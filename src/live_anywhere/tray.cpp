/*
 * Builds the tray menu and its icon, stores both in the shared state and answers the menu's clicks
 * by item id. The push-to-talk handler reads the same state to compare a reported shortcut with
 * the stored hotkey.
 */
#include <fmt/format.h>

#include "base/log.hpp"
#include "embedded/tray_icon_png.hpp"
#include "live_anywhere/live_anywhere.hpp"

namespace qb {
namespace {

constexpr const char* kLogTarget = "app_lib::live_anywhere";

void on_tray_item(Shell& shell, std::string_view id) {
  if (id == "live-open-main") {
    (void)shell.show_window("main", true);
  } else if (id == "live-quit") {
    shell.exit(0);
  } else {
    log::info(kLogTarget, "The Live window is not available in this build yet; ignored the tray item {}", id);
  }
}

}  // namespace

Result<void> configure_tray(Shell& shell, LiveAnywhereState& state) {
  // The click handler holds `shell` by reference, so the shell must outlive the menu. The needs
  // item starts with the text for a count of 0.
  auto menu = TrayMenu::create(
      {
          {"live-talk", "Talk live"},
          {"live-needs", needs_label(0)},
          {"", ""},
          {"live-open-main", "Open Quorbital"},
          {"live-quit", "Quit Quorbital"},
      },
      [&shell](std::string_view id) { on_tray_item(shell, id); });
  if (!menu) return std::move(menu).take_error();
  // The stored handle lets `set_native_labels` relabel the tray later. A lock that cannot be taken
  // skips the store without failing the set-up.
  if (auto kept = state.tray_menu.lock()) *kept = *menu;

  auto icon = TrayIcon::create({.id = "live-tray", .tooltip = "Quorbital", .png = embedded::tray_icon_png}, *menu);
  if (!icon) return std::move(icon).take_error();
  if (auto kept = state.tray_icon.lock()) *kept = *icon;
  // The needs item shares the same menu, so its text can be updated together with its count under
  // one lock.
  if (auto kept = state.needs_item.lock()) kept->menu = *menu;
  return {};
}

ShortcutHandler push_to_talk_handler(ServiceRegistry& registry) {
  return [&registry](const std::string& shortcut, ShortcutState state) {
    // The state is looked up on each call, so the handler may be created before the state is
    // registered.
    auto live = registry.get<LiveAnywhereState>();
    if (!live) return;
    auto hotkey = live->hotkey.lock();
    if (!hotkey || !hotkey->has_value() || (*hotkey)->accelerator != shortcut) return;
    if (state == ShortcutState::pressed) {
      log::warn(kLogTarget, "Unable to open the Live window: {}", "the Live window is not available in this build yet");
    }
  };
}

}  // namespace qb
