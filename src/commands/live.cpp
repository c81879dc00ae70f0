#include "commands/live.hpp"

#include "commands/not_available.hpp"
#include "live_anywhere/live_anywhere.hpp"
#include "service_registry.hpp"

namespace qb::commands {

Result<void> live_show(AppHandle&, bool) { return not_available("live_show"); }

Result<void> live_hide(AppHandle&) { return not_available("live_hide"); }

Result<void> live_talk(AppHandle&) { return not_available("live_talk"); }

Result<void> live_open_main(AppHandle&, const std::optional<std::string>&) { return not_available("live_open_main"); }

Result<void> live_set_mic_on(AppHandle&, bool) { return not_available("live_set_mic_on"); }

Result<void> live_set_shortcut(AppHandle&, const std::string&) { return not_available("live_set_shortcut"); }

Result<void> live_set_needs_count(AppHandle& app, std::uint32_t count) {
  auto live = app.services() ? app.services()->get<LiveAnywhereState>() : nullptr;
  if (!live) return fail(kMenuBarUnavailable);
  auto needs = live->needs_item.lock();
  if (!needs) return std::move(needs).take_error();
  needs->count = count;
  if (needs->menu) return needs->menu->set_text("live-needs", needs_label(count));
  return {};
}

}  // namespace qb::commands
