#pragma once
// Commands of the Live voice window, its tray and its push-to-talk shortcut.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb::commands {

Result<void> live_show(AppHandle& app, bool expanded);
Result<void> live_hide(AppHandle& app);
Result<void> live_talk(AppHandle& app);
// Shows the main window and, with `path`, opens that route in it.
Result<void> live_open_main(AppHandle& app, const std::optional<std::string>& path);
Result<void> live_set_mic_on(AppHandle& app, bool on);
// An empty `accelerator` removes the shortcut.
Result<void> live_set_shortcut(AppHandle& app, const std::string& accelerator);
Result<void> live_set_needs_count(AppHandle& app, std::uint32_t count);

}  // namespace qb::commands
