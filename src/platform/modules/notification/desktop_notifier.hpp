#pragma once
// Desktop notifications (banners) through the desktop's notification server (the freedesktop
// notification interface on the session bus), for the core and for pages. A banner has a title shown as plain text, a body shown as text (escaped, since
// servers may render markup), no buttons and no sound of its own. A click on it reaches the main
// window as the event "notification-action" {actionId: "tap", notification: {title, body,
// extra}}; a server without actions shows the banner and reports no click.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb {

struct DesktopNotification {
  std::string title;
  std::string body;
  nlohmann::json extra = nlohmann::json::object();  // handed back intact with the click
};

inline constexpr const char* kNotificationActionEvent = "notification-action";

class DesktopNotifier {
 public:
  explicit DesktopNotifier(AppHandle& app);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows one banner. Safe from any thread; fails when no notification server answers (callers
  // in the core log that at Warn and go on).
  Result<void> show(const DesktopNotification& notification);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb
