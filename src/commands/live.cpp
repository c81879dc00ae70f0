#include "commands/live.hpp"

#include "commands/not_available.hpp"

namespace qb::commands {

Result<void> live_show(AppHandle&, bool) { return not_available("live_show"); }

Result<void> live_hide(AppHandle&) { return not_available("live_hide"); }

Result<void> live_talk(AppHandle&) { return not_available("live_talk"); }

Result<void> live_open_main(AppHandle&, const std::optional<std::string>&) { return not_available("live_open_main"); }

Result<void> live_set_mic_on(AppHandle&, bool) { return not_available("live_set_mic_on"); }

Result<void> live_set_shortcut(AppHandle&, const std::string&) { return not_available("live_set_shortcut"); }

Result<void> live_set_needs_count(AppHandle&, std::uint32_t) { return not_available("live_set_needs_count"); }

}  // namespace qb::commands
