#include <fmt/format.h>

#include "base/log.hpp"
#include "embedded/tray_icon_png.hpp"
#include "live_anywhere/live_anywhere.hpp"

namespace qb {
namespace {

constexpr const char* kLogTarget = "app_lib::live_anywhere";

void on_tray_item(Shell& shell, std::string_view id) {
  if (id == "live-open-main") {
    if (shell.has_window("main")) (void)shell.show_window("main", true);
  } else if (id == "live-quit") {
    shell.exit(0);
  } else if (id == "live-needs") {
    // The fixed English question, not the item's translated text: the page reads it as a request.
    if (show_live_window(shell, false)) send_live_action(shell, "ask", "What needs me?");
  } else if (id == "live-talk") {
    if (show_live_window(shell, false)) send_live_action(shell, "talk");
  }
}

}  // namespace

Result<void> configure_tray(Shell& shell, LiveAnywhereState& state) {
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
  if (auto kept = state.tray_menu.lock()) *kept = *menu;

  auto icon = TrayIcon::create({.id = "live-tray", .tooltip = "Quorbital", .png = embedded::tray_icon_png}, *menu);
  if (!icon) return std::move(icon).take_error();
  if (auto kept = state.tray_icon.lock()) *kept = *icon;
  if (auto kept = state.needs_item.lock()) kept->menu = *menu;
  return {};
}

namespace {

bool is_registered_hotkey(ServiceRegistry& registry, const std::string& shortcut) {
  auto live = registry.get<LiveAnywhereState>();
  if (!live) return false;
  auto hotkey = live->hotkey.lock();
  return hotkey && hotkey->has_value() && (*hotkey)->accelerator == shortcut;
}

}  // namespace

ShortcutHandler push_to_talk_handler(Shell& shell, ServiceRegistry& registry) {
  return [&shell, &registry](const std::string& shortcut, ShortcutState state) {
    if (!is_registered_hotkey(registry, shortcut)) return;
    if (state == ShortcutState::released) {
      send_live_action(shell, "release");
      return;
    }
    if (auto shown = show_live_window(shell, false); !shown) {
      log::warn(kLogTarget, "Unable to open the Live window: {}", shown.error());
      return;
    }
    send_live_action(shell, "press");
  };
}

}  // namespace qb
