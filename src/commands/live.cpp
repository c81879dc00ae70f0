/*
 * Drives the live window, the tray and the global shortcut on behalf of the interface. Window
 * commands first turn the application handle into a Shell; tray and shortcut commands fetch the
 * shared LiveAnywhereState and lock the one slot they need. Setting the shortcut needs both. Every
 * step that can fail returns its error at once, so the later steps do not run.
 */
#include "commands/live.hpp"

#include <algorithm>
#include <cctype>

#include "live_anywhere/live_anywhere.hpp"
#include "platform/modules/global_shortcut/accelerator.hpp"
#include "service_registry.hpp"

namespace qb::commands {
namespace {

constexpr const char* kWindowsUnavailable = "The windows are not available.";

// The handle may be some other kind of AppHandle; the cast then gives null, which becomes an
// ordinary failure instead of a crash.
Result<Shell*> shell_of(AppHandle& app) {
  auto* shell = dynamic_cast<Shell*>(&app);
  if (!shell) return fail(kWindowsUnavailable);
  return shell;
}

// Null when the application has no service registry, so callers must test the result before
// locking a slot.
std::shared_ptr<LiveAnywhereState> live_state(AppHandle& app) {
  return app.services() ? app.services()->get<LiveAnywhereState>() : nullptr;
}

// Empty text counts as blank, because all_of is true for an empty range. The unsigned char
// parameter matters: isspace is undefined for negative values, which bytes of UTF-8 text can be as
// plain char.
bool is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

Result<void> live_show(AppHandle& app, bool expanded) {
  auto shell = shell_of(app);
  if (!shell) return std::move(shell).take_error();
  return show_live_window(**shell, expanded);
}

Result<void> live_hide(AppHandle& app) {
  auto shell = shell_of(app);
  if (!shell) return std::move(shell).take_error();
  // Hiding a window that does not exist counts as success, so the call can be repeated.
  if (!(*shell)->has_window("live")) return {};
  return (*shell)->hide_window("live");
}

Result<void> live_talk(AppHandle& app) {
  auto shell = shell_of(app);
  if (!shell) return std::move(shell).take_error();
  // The window comes first, in its unexpanded form; if it cannot be shown, the talk action is not
  // sent.
  QB_TRY(show_live_window(**shell, false));
  send_live_action(**shell, "talk");
  return {};
}

Result<void> live_open_main(AppHandle& app, const std::optional<std::string>& path) {
  auto shell = shell_of(app);
  if (!shell) return std::move(shell).take_error();
  if (!(*shell)->has_window("main")) return fail("The main window is not open.");
  QB_TRY((*shell)->show_window("main", true));
  // The path is sent only once the window has been shown, so a failed show does not change the
  // route behind it.
  if (path) (*shell)->emit_to("main", "live-open-path", *path);
  return {};
}

Result<void> live_set_mic_on(AppHandle& app, bool on) {
  auto live = live_state(app);
  if (!live) return fail(kMenuBarUnavailable);
  auto tray = live->tray_icon.lock();
  if (!tray) return std::move(tray).take_error();
  // An empty slot means there is no tray icon to update, which is not an error.
  if (!*tray) return {};
  (*tray)->set_title(on ? "\u25cf Mic on" : "");
  (*tray)->set_tooltip(on ? "Quorbital \u00b7 microphone on" : "Quorbital");
  return {};
}

// The new shortcut is grabbed before the old one is let go, so a refusal keeps the old one working.
Result<void> live_set_shortcut(AppHandle& app, const std::string& accelerator) {
  auto live = live_state(app);
  if (!live) return fail(kShortcutUnavailable);
  // The locked slot stays in scope until the function returns, so comparing, registering and
  // storing all work on the same current shortcut.
  auto hotkey = live->hotkey.lock();
  if (!hotkey) return std::move(hotkey).take_error();

  std::optional<Hotkey> wanted;
  if (!is_blank(accelerator)) {
    // Parsing only validates here; the text itself is what gets stored and registered. Invalid
    // text returns before the current shortcut is touched.
    if (auto parsed = parse_accelerator(accelerator); !parsed) return std::move(parsed).take_error();
    wanted = Hotkey{accelerator};
  }
  const auto& current = *hotkey;
  // Nothing changes when both are absent or both have the same text. Without this return, an
  // unchanged shortcut would be registered a second time while still held.
  if (current.has_value() == wanted.has_value() && (!wanted || current->accelerator == wanted->accelerator)) return {};

  // Looked up only now, so a call that changes nothing succeeds even without a shell or shortcut
  // module.
  auto shell = shell_of(app);
  if (!shell) return std::move(shell).take_error();
  auto* shortcuts = dynamic_cast<GlobalShortcutModule*>((*shell)->module("global-shortcut"));
  if (!shortcuts) return fail(kShortcutUnavailable);
  if (wanted) QB_TRY(shortcuts->register_shortcut(wanted->accelerator));
  if (current) shortcuts->unregister_shortcut(current->accelerator);
  *hotkey = std::move(wanted);
  return {};
}

Result<void> live_set_needs_count(AppHandle& app, std::uint32_t count) {
  auto live = live_state(app);
  if (!live) return fail(kMenuBarUnavailable);
  auto needs = live->needs_item.lock();
  if (!needs) return std::move(needs).take_error();
  // The count is stored before the menu is looked at, so it is kept even while no menu exists.
  needs->count = count;
  if (needs->menu) return needs->menu->set_text("live-needs", needs_label(count));
  return {};
}

}  // namespace qb::commands
