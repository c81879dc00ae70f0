#include "commands/notifications.hpp"

#include "commands/not_available.hpp"

namespace qb {

Result<ServiceStreamContext> JsonRead<ServiceStreamContext>::read(const nlohmann::json& value,
                                                                  const JsonDocument& document) {
  RecordReader reader(value, document);
  ServiceStreamContext context;
  reader.required("profileId", context.profile_id);
  reader.required("endpoint", context.endpoint);
  reader.required("token", context.token);
  reader.optional("name", context.name);
  reader.optional("teamId", context.team_id);
  return reader.finish(std::move(context));
}

Result<NotificationPreferences> JsonRead<NotificationPreferences>::read(const nlohmann::json& value,
                                                                        const JsonDocument& document) {
  RecordReader reader(value, document);
  NotificationPreferences preferences;
  reader.defaulted("decisions", preferences.decisions);
  reader.defaulted("ended", preferences.ended);
  reader.defaulted("budget", preferences.budget);
  reader.defaulted("serviceDown", preferences.service_down);
  reader.defaulted("system", preferences.system);
  reader.defaulted("notWhileLooking", preferences.not_while_looking);
  reader.defaulted("soundNeedsYou", preferences.sound_needs_you);
  reader.defaulted("soundEnded", preferences.sound_ended);
  return reader.finish(preferences);
}

namespace commands {

Result<void> sync_background_agent_notifications(AppHandle&, std::shared_ptr<BackgroundNotificationState>,
                                                 const std::vector<ServiceStreamContext>&) {
  return not_available("sync_background_agent_notifications");
}

Result<void> set_background_notification_view(const std::string&) {
  return not_available("set_background_notification_view");
}

Result<void> set_background_notification_preferences(const NotificationPreferences&) {
  return not_available("set_background_notification_preferences");
}

}  // namespace commands
}  // namespace qb
