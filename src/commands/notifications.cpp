/*
 * Reads the service contexts and notification preferences from JSON and hands them to the
 * background notification code. The two records treat gaps differently: a context without its
 * identifying fields is refused, while preferences may be sent in part. Only the sync command
 * works on a state object passed in; the view and preference commands call free functions and
 * report success.
 */
#include "commands/notifications.hpp"

#include "background_notifications/notification.hpp"

namespace qb {

Result<ServiceStreamContext> JsonRead<ServiceStreamContext>::read(const nlohmann::json& value,
                                                                  const JsonDocument& document) {
  RecordReader reader(value, document);
  ServiceStreamContext context;
  // Any of these three missing fails the record, and a list of contexts fails with its first bad
  // element, so no partial list is synchronized.
  reader.required("profileId", context.profile_id);
  reader.required("endpoint", context.endpoint);
  reader.required("token", context.token);
  // Absent and null both leave no value; an empty string remains a value.
  reader.optional("name", context.name);
  reader.optional("teamId", context.team_id);
  return reader.finish(std::move(context));
}

Result<NotificationPreferences> JsonRead<NotificationPreferences>::read(const nlohmann::json& value,
                                                                        const JsonDocument& document) {
  RecordReader reader(value, document);
  NotificationPreferences preferences;
  // An absent key keeps the value the new NotificationPreferences starts with, not the one set by
  // an earlier call. An explicit null is not treated as absent but goes to the field's reader.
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

Result<void> sync_background_agent_notifications(AppHandle& app, std::shared_ptr<BackgroundNotificationState> state,
                                                 const std::vector<ServiceStreamContext>& contexts) {
  // The pointer is used without a test, so the caller must pass a state that exists.
  return state->sync(app, contexts);
}

Result<void> set_background_notification_view(const std::string& path) {
  set_notification_view_path(path);
  return {};
}

Result<void> set_background_notification_preferences(const NotificationPreferences& preferences) {
  set_notification_preferences(preferences);
  return {};
}

}  // namespace commands
}  // namespace qb
