/*
 * Turns service events and outages into desktop alerts. An event payload is matched by its type to
 * a builder, which picks category, title, body and the ids that tell whether the user already has
 * the subject open. `deliver` then takes a snapshot of the shared view state, lets
 * `decide_delivery` choose sound and banner without side effects, and carries the choice out.
 * Payload fields are read through `member`, so absent or oddly typed parts lead to fallbacks or to
 * no notice instead of exceptions.
 */
#include "background_notifications/notification.hpp"

#include <algorithm>
#include <cctype>

#include "background_notifications/main_window_focus.hpp"
#include "background_notifications/sound.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "platform/modules/notification/desktop_notifier.hpp"
#include "service_registry.hpp"

namespace qb {
namespace {

constexpr std::string_view kLogTarget = "background_notifications::notification";

// Created on first use and shared by the setters and `current_notification_view`, which reach it
// through its lock.
Guarded<NotificationView>& view_state() {
  static Guarded<NotificationView> state{"Background notification view is unavailable"};
  return state;
}

// Yields a shared null value when `object` is not an object or lacks `key`, so lookups can be
// chained: with no "notification" in the data, its "type" is simply null too. Otherwise the
// reference points into `object`, which has to outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json missing;
  if (!object.is_object()) return missing;
  auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

// Empty text counts as blank, since `all_of` holds for an empty range. The lambda takes `unsigned
// char` because `isspace` is undefined for negative values, which bytes of UTF-8 text can be.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The value as sent when it is a string that is not blank.
std::optional<std::string> shown_text(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (is_blank(text)) return std::nullopt;
  return text;
}

// The fallback stands in for a missing value, a value of another type and a blank string alike.
std::string text_or(const nlohmann::json& value, std::string_view fallback) {
  return shown_text(value).value_or(std::string(fallback));
}

// Without a session there is nothing to open, so the notice gets no navigation at all. A missing
// or empty project still leaves its key in place, as null.
std::optional<nlohmann::json> navigation_from(const nlohmann::json& source, std::string_view profile_id) {
  const auto& session = member(source, "sessionId");
  if (!session.is_string() || session.get_ref<const std::string&>().empty()) return std::nullopt;
  const auto& project = member(source, "projectId");
  nlohmann::json navigation;
  navigation["sessionId"] = session;
  navigation["projectId"] =
      project.is_string() && !project.get_ref<const std::string&>().empty() ? project : nlohmann::json(nullptr);
  navigation["profileId"] = std::string(profile_id);
  return navigation;
}

// The notification's type is tested before the kind in its data: an "error" whose kind is
// "run_ended" is titled "Something failed", not "Quorbital". The kind matters only for other
// types, and if it is not recognised either, there is no notice.
std::optional<EventNotice> created_notice(const nlohmann::json& data, std::string_view profile_id) {
  const auto& notification = member(data, "notification");
  const auto& type = member(notification, "type");
  if (!type.is_string()) return std::nullopt;
  const auto& details = member(notification, "data");
  const auto& kind = member(details, "kind");
  Category category;
  std::string_view default_title;
  if (type == "error") {
    category = Category::Ended;
    default_title = "Something failed";
  } else if (type == "escalation") {
    category = Category::Decisions;
    default_title = "Something needs your decision";
  } else if (kind == "run_ended") {
    category = Category::Ended;
    default_title = "Quorbital";
  } else if (kind == "research_auto_budget" || kind == "task_execution_budget") {
    category = Category::Budget;
    default_title = "A budget is almost spent";
  } else {
    return std::nullopt;
  }
  const auto& message = member(notification, "message");
  // Only the title has a fallback. The message is passed on as sent, even if blank, and becomes an
  // empty body when it is not a string.
  Notice notice{text_or(member(notification, "title"), default_title),
                message.is_string() ? message.get<std::string>() : std::string(),
                ids(details, {"runId", "roadmapRunId", "sessionId", "taskId"}), category};
  return EventNotice{std::move(notice), navigation_from(details, profile_id)};
}

// The first argument with visible text names the subject: a blank "title" and the "name" "Plan"
// give "Plan: waiting for your decision." With none of the three, the general sentence stays.
std::optional<EventNotice> tool_call_notice(const nlohmann::json& data, std::string_view profile_id) {
  const auto& args = member(data, "args");
  std::string body = "Waiting for your decision.";
  for (const char* key : {"title", "name", "proposalName"}) {
    if (auto subject = shown_text(member(args, key))) {
      body = *subject + ": waiting for your decision.";
      break;
    }
  }
  Notice notice{text_or(member(data, "sessionTitle"), "A thread"), std::move(body), ids(data, {"sessionId"}),
                Category::Decisions};
  return EventNotice{std::move(notice), navigation_from(data, profile_id)};
}

// Only these three final states produce a notice. A missing status is null, equals none of the
// strings and ends in the last branch.
std::optional<EventNotice> agent_status_notice(const nlohmann::json& data, std::string_view profile_id) {
  const auto& status = member(data, "status");
  std::string body;
  if (status == "execution_fail") {
    body = "An agent response failed. Open Quorbital for details.";
  } else if (status == "cancelled") {
    body = "Agent work was stopped.";
  } else if (status == "executed") {
    body = "Your agent response is ready.";
  } else {
    return std::nullopt;
  }
  Notice notice{"Quorbital", std::move(body), ids(data, {"sessionId"}), Category::Ended};
  return EventNotice{std::move(notice), navigation_from(data, profile_id)};
}

bool category_enabled(Category category, const NotificationPreferences& preferences) {
  switch (category) {
    case Category::Decisions: return preferences.decisions;
    case Category::Ended: return preferences.ended;
    case Category::Budget: return preferences.budget;
    case Category::ServiceDown: return preferences.service_down;
  }
  // Reached only by a value outside the enumeration; such a notice is not delivered.
  return false;
}

// Without services or a registered `MainWindowFocus` the answer is false, which means that
// `decide_delivery` does not hold the banner back.
bool main_window_focused(AppHandle& app) {
  auto* services = app.services();
  if (!services) return false;
  auto focus = services->get<MainWindowFocus>();
  return focus && focus->main_window_focused();
}

void show_banner(AppHandle& app, const Notice& notice, const std::optional<nlohmann::json>& navigation) {
  auto* services = app.services();
  auto notifier = services ? services->get<DesktopNotifier>() : nullptr;
  if (!notifier) {
    log::warn(kLogTarget, "Unable to show a system notification: {}", "no notification service is available");
    return;
  }
  DesktopNotification banner{notice.title, notice.body, nlohmann::json::object()};
  // The key is present only when there is somewhere to go; otherwise `extra` stays an empty
  // object.
  if (navigation) banner.extra["sessionNavigation"] = *navigation;
  auto shown = notifier->show(banner);
  if (!shown) log::warn(kLogTarget, "Unable to show a system notification: {}", shown.error());
}

}  // namespace

std::string_view category_name(Category category) {
  switch (category) {
    case Category::Decisions: return "Decisions";
    case Category::Ended: return "Ended";
    case Category::Budget: return "Budget";
    case Category::ServiceDown: return "ServiceDown";
  }
  return "Decisions";
}

void set_notification_view_path(std::string path) {
  auto view = view_state().lock();
  // If the state cannot be locked, the update is dropped and the previous path stays in force.
  if (view) view->path = std::move(path);
}

void set_notification_preferences(const NotificationPreferences& preferences) {
  auto view = view_state().lock();
  if (view) view->preferences = preferences;
}

// Returning a copy means the lock is not held while `deliver` queries the focus, starts a sound or
// shows a banner.
NotificationView current_notification_view() {
  auto view = view_state().lock();
  if (!view) return {};
  return *view;
}

// `{"runId": "r1", "sessionId": ""}` with both keys gives just "r1". Leaving out empty strings
// matters to `decide_delivery`: an empty id would be found in every path and suppress the banner.
std::vector<std::string> ids(const nlohmann::json& object, const std::vector<std::string>& keys) {
  std::vector<std::string> found;
  for (const auto& key : keys) {
    const auto& value = member(object, key.c_str());
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) found.push_back(value.get<std::string>());
  }
  return found;
}

// A payload that is not an object has a null type here and gives no notice.
std::optional<EventNotice> notice_for_event(const nlohmann::json& payload, std::string_view profile_id) {
  const auto& type = member(payload, "type");
  if (!type.is_string()) return std::nullopt;
  const auto& data = member(payload, "data");
  if (type == "notification:created") return created_notice(data, profile_id);
  if (type == "research-tool-call") return tool_call_notice(data, profile_id);
  if (type == "agent-status") return agent_status_notice(data, profile_id);
  return std::nullopt;
}

// The list of view ids is empty, so an outage banner is shown even while the user is looking at
// the main window.
Notice service_down_notice(std::string_view display_name) {
  return Notice{fmt::format("{} is not answering", display_name),
                "Work on it waits until it is back. Quorbital reconnects on its own.", {}, Category::ServiceDown};
}

// The sound is settled before the banner, and the early returns below keep it: with `system` off,
// or with the subject already on screen, the sound still plays. Only a disabled category silences
// both.
DeliveryDecision decide_delivery(const Notice& notice, const NotificationView& view, bool main_window_focused) {
  const auto& preferences = view.preferences;
  DeliveryDecision decision;
  if (!category_enabled(notice.category, preferences)) return decision;
  // Ended notices have their own sound switch, and the other three categories share
  // `sound_needs_you`. With the default preferences a finished run is silent and a pending
  // decision is heard.
  if (notice.category == Category::Ended) {
    if (preferences.sound_ended) decision.sound = AlertSound::Ended;
  } else if (preferences.sound_needs_you) {
    decision.sound = AlertSound::NeedsYou;
  }
  if (!preferences.system) return decision;
  if (preferences.not_while_looking && main_window_focused) {
    for (const auto& id : notice.view_ids) {
      // One id anywhere in the path is enough: "s1" is found in "/projects/p1/sessions/s1", so no
      // banner appears.
      if (view.path.find(id) != std::string::npos) return decision;
    }
  }
  decision.banner = true;
  return decision;
}

void deliver(AppHandle& app, const Notice& notice, const std::optional<nlohmann::json>& navigation) {
  const auto view = current_notification_view();
  // `decide_delivery` makes the same test; doing it here first avoids asking for the window focus
  // on behalf of a disabled category.
  if (!category_enabled(notice.category, view.preferences)) return;
  const bool focused = main_window_focused(app);
  const auto decision = decide_delivery(notice, view, focused);
  if (decision.sound) {
    // Started ahead of the banner, so a missing notifier or a failed banner does not cost the user
    // the sound.
    spawn_sound_task(*decision.sound == AlertSound::Ended ? ended_sound_path() : needs_you_sound_path());
  }
  if (!decision.banner) return;
  log::info(kLogTarget, "Showing a system notification: {} (window focused={})", category_name(notice.category),
            focused);
  show_banner(app, notice, navigation);
}

void notify_event(AppHandle& app, const nlohmann::json& payload, std::string_view profile_id) {
  auto notice = notice_for_event(payload, profile_id);
  if (notice) deliver(app, notice->notice, notice->navigation);
}

void notify_service_down(AppHandle& app, std::string_view display_name) {
  deliver(app, service_down_notice(display_name), std::nullopt);
}

}  // namespace qb
