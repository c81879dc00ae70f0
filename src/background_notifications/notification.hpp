#pragma once
// Which service events become desktop notices, what they say, and how a notice is delivered:
// the user's preferences, the alert sound, the main window's focus and view, then the banner.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "background_notifications/notification_preferences.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb {

enum class Category { Decisions, Ended, Budget, ServiceDown };

std::string_view category_name(Category category);

struct Notice {
  std::string title;
  std::string body;
  std::vector<std::string> view_ids;  // found in the view path: the user already looks at it
  Category category = Category::Decisions;
};

// A notice and the navigation the interface follows when its banner is clicked.
struct EventNotice {
  Notice notice;
  std::optional<nlohmann::json> navigation;  // {sessionId, projectId, profileId}
};

// What the main window shows and what the user wants notified; one for the process.
struct NotificationView {
  std::string path;
  NotificationPreferences preferences;
};

void set_notification_view_path(std::string path);
void set_notification_preferences(const NotificationPreferences& preferences);
// A copy of the current view; an empty path and the defaults when the state is unavailable.
NotificationView current_notification_view();

// The values of `keys` in `object`, in order, that are non-empty strings.
std::vector<std::string> ids(const nlohmann::json& object, const std::vector<std::string>& keys);

// The notice for a service event, or none when the event is not one the user is told about.
std::optional<EventNotice> notice_for_event(const nlohmann::json& payload, std::string_view profile_id);

// "{name} is not answering".
Notice service_down_notice(std::string_view display_name);

enum class AlertSound { NeedsYou, Ended };

struct DeliveryDecision {
  std::optional<AlertSound> sound;
  bool banner = false;
};

// Category switch, sound, `system`, then `notWhileLooking` against the focused main window.
DeliveryDecision decide_delivery(const Notice& notice, const NotificationView& view, bool main_window_focused);

// Plays the sound and shows the banner as decided. Failures are logged and dropped.
void deliver(AppHandle& app, const Notice& notice, const std::optional<nlohmann::json>& navigation);

void notify_event(AppHandle& app, const nlohmann::json& payload, std::string_view profile_id);
void notify_service_down(AppHandle& app, std::string_view display_name);

}  // namespace qb
