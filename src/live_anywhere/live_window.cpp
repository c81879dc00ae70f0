/*
 * Creates the Live window when it is first needed, fits it to the compact or expanded height,
 * places it at the bottom centre of a monitor and shows it. The window is created hidden, so it
 * appears only once size and position are set. Actions reach its page as "live-anywhere" events
 * addressed to the same label.
 */
#include <nlohmann/json.hpp>

#include "live_anywhere/live_anywhere.hpp"

namespace qb {
namespace {

constexpr const char* kLiveLabel = "live";
constexpr int kLiveWidth = 560;
constexpr int kCompactHeight = 132;
constexpr int kExpandedHeight = 380;
// The window's bottom edge sits this far above the bottom of its monitor.
constexpr int kBottomMargin = 72;

Result<void> create_live_window(Shell& shell, int height) {
  return shell.create_window(WindowSpec{.label = kLiveLabel,
                                        .page = "live",
                                        .title = "Live",
                                        .width = kLiveWidth,
                                        .height = height,
                                        .resizable = false,
                                        .decorated = false,
                                        .always_on_top = true,
                                        .visible = false,
                                        .focused = false,
                                        .skip_taskbar = true});
}

}  // namespace

Result<void> show_live_window(Shell& shell, bool expanded) {
  const int height = expanded ? kExpandedHeight : kCompactHeight;
  if (!shell.has_window(kLiveLabel)) QB_TRY(create_live_window(shell, height));
  // A window that already exists may still have the other layout's height, so the size is set on
  // every call.
  QB_TRY(shell.resize_window(kLiveLabel, kLiveWidth, height));
  // The main window's monitor is preferred, then the primary one. With neither known, the window
  // is shown without being moved.
  auto monitor = shell.has_window("main") ? shell.window_monitor("main") : std::nullopt;
  if (!monitor) monitor = shell.primary_monitor();
  if (monitor) {
    // On a 1920x1080 monitor at 0,0 the compact window lands at x = (1920 - 560) / 2 = 680 and y =
    // 1080 - 132 - 72 = 876. Adding the monitor's own origin keeps it on that monitor when there
    // are several.
    QB_TRY(shell.move_window(kLiveLabel, monitor->x + (monitor->width - kLiveWidth) / 2,
                             monitor->y + monitor->height - height - kBottomMargin));
  }
  return shell.show_window(kLiveLabel, false);
}

void send_live_action(Shell& shell, std::string_view action, std::optional<std::string_view> text) {
  nlohmann::ordered_json payload = {{"action", action}};
  // Without a text the key is left out rather than sent as null.
  if (text) payload["text"] = *text;
  shell.emit_to(kLiveLabel, "live-anywhere", payload);
}

}  // namespace qb
