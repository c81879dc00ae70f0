#pragma once
// Commands of the background notifications: the signed-in services to watch, the view the main
// window shows and the user's notification preferences.

#include <memory>
#include <string>
#include <vector>

#include "background_notifications/notification_preferences.hpp"
#include "background_notifications/registry.hpp"
#include "base/result.hpp"
#include "commands/json_arguments.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb {

template <>
struct JsonRead<ServiceStreamContext> {
  static Result<ServiceStreamContext> read(const nlohmann::json& value, const JsonDocument& document);
};

template <>
struct JsonRead<NotificationPreferences> {
  static Result<NotificationPreferences> read(const nlohmann::json& value, const JsonDocument& document);
};

namespace commands {

Result<void> sync_background_agent_notifications(AppHandle& app, std::shared_ptr<BackgroundNotificationState> state,
                                                 const std::vector<ServiceStreamContext>& contexts);
Result<void> set_background_notification_view(const std::string& path);
Result<void> set_background_notification_preferences(const NotificationPreferences& preferences);

}  // namespace commands
}  // namespace qb
