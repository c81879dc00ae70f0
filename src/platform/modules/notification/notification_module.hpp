#pragma once
// The "notification" shell module: desktop banners for pages.
//
//   is_permission_granted -> true; request_permission, permission_state -> "granted";
//   check_permissions -> {display: "granted"}
//   notify / show {title, body?, extra?} -> null (the banner's click reaches the main window as
//   the event "notification-action")
//   register_listener {event} -> listener id; remove_listener {id} -> null

#include <memory>

#include "platform/modules/notification/desktop_notifier.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

std::unique_ptr<ShellModule> make_notification_module(std::shared_ptr<DesktopNotifier> notifier);

}  // namespace qb
