/*
 * Keeps one background listener running for each wanted pair of service profile and team. `sync`
 * normalizes the wanted list, compares it with the running streams under the registry lock, then
 * aborts and starts listeners accordingly. Each listener is a coroutine on its own strand that
 * connects, hands every event to `handle_event`, and waits as its `ReconnectSchedule` says before
 * trying again. Events go to the log, to the interface as hints and to the desktop notices.
 * Stopping is only requested: neither `sync` nor `shutdown` waits for a listener to finish.
 */
#include "background_notifications/registry.hpp"

#include <algorithm>
#include <cctype>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "background_notifications/connection.hpp"
#include "background_notifications/debug_text.hpp"
#include "background_notifications/notification.hpp"
#include "background_notifications/reconnect_schedule.hpp"
#include "background_notifications/stream_attempt.hpp"
#include "base/log.hpp"

namespace qb {
namespace {

constexpr std::string_view kLogTarget = "background_notifications::registry";

std::string trimmed(std::string_view text) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Only endpoint and token decide whether a connection can be kept. A changed display name alone
// restarts nothing, and the running listener goes on using the name it was started with.
bool same_stream(const ServiceStreamContext& a, const ServiceStreamContext& b) {
  return a.endpoint == b.endpoint && a.token == b.token;
}

void announce_connected(AppHandle& app, const ServiceStreamContext& context) {
  log::info(kLogTarget, "Event stream connected for service profile {} team_id={}", context.profile_id,
            debug_text(context.team_id));
  // An exception from building or emitting the hint ends here, so it cannot unwind into the
  // listener and stop the stream.
  try {
    nlohmann::ordered_json hint;
    hint["profileId"] = context.profile_id;
    hint["teamId"] = context.team_id ? nlohmann::ordered_json(*context.team_id) : nlohmann::ordered_json(nullptr);
    app.emit("background-service-stream-reconnected", hint);
  } catch (const std::exception& error) {
    log::warn(kLogTarget, "Unable to forward a service stream reconnect hint: {}", error.what());
  }
}

nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// No team is a key of its own, so one profile can have a stream without a team beside streams for
// its teams.
ServiceContextKey key_of(const ServiceStreamContext& context) { return {context.profile_id, context.team_id}; }

// The first bad context fails the whole list, before `sync` has touched a running stream. Profile
// and team ids are stored trimmed, a blank team becoming none; endpoint and token are kept exactly
// as sent.
Result<std::vector<ServiceStreamContext>> normalize_contexts(const std::vector<ServiceStreamContext>& contexts) {
  std::vector<ServiceStreamContext> wanted;
  for (const auto& sent : contexts) {
    ServiceStreamContext context = sent;
    context.profile_id = trimmed(sent.profile_id);
    if (context.profile_id.empty()) return fail("A service profile ID is required for background notifications");
    if (auto valid = validate_endpoint(sent.endpoint); !valid) return std::move(valid).take_error();
    if (trimmed(sent.token).empty()) return fail("An authenticated service session is required");
    if (sent.team_id) {
      auto team = trimmed(*sent.team_id);
      context.team_id = team.empty() ? std::nullopt : std::optional<std::string>(std::move(team));
    }
    auto earlier = std::find_if(wanted.begin(), wanted.end(),
                                [&](const ServiceStreamContext& other) { return key_of(other) == key_of(context); });
    // Exact repeats collapse into the first one. The same key with another endpoint or token is an
    // error, because nothing tells which of the two is meant.
    if (earlier == wanted.end()) {
      wanted.push_back(std::move(context));
    } else if (!same_stream(*earlier, context)) {
      return fail("Conflicting background stream contexts were provided for one service profile and team");
    }
  }
  return wanted;
}

// A stream whose token or endpoint changed lands in both lists, to be stopped and started under
// the same key. One that matches lands in neither and keeps its connection.
ReconciliationPlan plan_reconciliation(const StreamRegistry& running, const std::vector<ServiceStreamContext>& wanted) {
  ReconciliationPlan plan;
  for (const auto& [key, entry] : running) {
    auto want = std::find_if(wanted.begin(), wanted.end(),
                             [&](const ServiceStreamContext& context) { return key_of(context) == key; });
    if (want == wanted.end() || !same_stream(*want, entry.context)) plan.stop.push_back(key);
  }
  for (const auto& context : wanted) {
    auto entry = running.find(key_of(context));
    if (entry == running.end() || !same_stream(entry->second.context, context)) plan.start.push_back(context);
  }
  return plan;
}

BackgroundNotificationState::BackgroundNotificationState(boost::asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

// The executor is taken from the runtime built just before it. Members are initialized in
// declaration order, so `own_runtime_` has to stay declared ahead of `executor_`.
BackgroundNotificationState::BackgroundNotificationState()
    : own_runtime_(std::make_unique<Runtime>(RuntimeOptions{.worker_threads = 1, .blocking_thread_cap = 1})),
      executor_(own_runtime_->io_context().get_executor()) {}

Result<void> BackgroundNotificationState::sync(AppHandle& app, const std::vector<ServiceStreamContext>& contexts) {
  auto wanted = normalize_contexts(contexts);
  if (!wanted) return std::move(wanted).take_error();
  auto streams = streams_.lock();
  if (!streams) return std::move(streams).take_error();
  auto plan = plan_reconciliation(*streams, *wanted);
  // Stops come before starts because a changed stream uses one key for both: in the other order
  // this loop would abort and erase the replacement.
  for (const auto& key : plan.stop) {
    auto entry = streams->find(key);
    if (entry == streams->end()) continue;
    if (entry->second.listener) entry->second.listener->abort();
    streams->erase(entry);
  }
  for (auto& context : plan.start) {
    auto control = std::make_shared<ListenerControl>(executor_);
    // The coroutine gets its own copies of the context and the control pointer, so erasing the
    // registry entry does not pull them away. `app` is passed by reference and must outlive the
    // listener. Running on the control's strand keeps the coroutine from overlapping with the
    // closer that `abort` posts.
    boost::asio::co_spawn(control->strand(), run_listener(app, context, control), boost::asio::detached);
    // Taken before the next statement moves the context away.
    auto key = key_of(context);
    (*streams)[key] = StreamEntry{std::move(context), std::move(control)};
  }
  return {};
}

void BackgroundNotificationState::shutdown() {
  auto streams = streams_.lock();
  if (!streams) {
    log::error(kLogTarget, "Unable to acquire stream registry during shutdown");
    return;
  }
  for (auto& [key, entry] : *streams) {
    if (entry.listener) entry.listener->abort();
  }
  streams->clear();
}

// "scope" is preferred to "data", but only a string ends the search: a numeric `scope.runId` with
// "r1" in `data.runId` gives "r1".
std::optional<std::string> event_hint(const nlohmann::json& payload, const char* key) {
  for (const char* part : {"scope", "data"}) {
    if (!payload.is_object()) return std::nullopt;
    auto section = payload.find(part);
    if (section == payload.end() || !section->is_object()) continue;
    auto value = section->find(key);
    if (value != section->end() && value->is_string()) return value->get<std::string>();
  }
  return std::nullopt;
}

void handle_event(AppHandle& app, const ServiceStreamContext& context, const nlohmann::json& payload,
                  std::optional<std::string>& resume_id) {
  if (!payload.is_object()) {
    log::warn(kLogTarget, "Received an event without a type for service profile {}", context.profile_id);
    return;
  }
  // Stored before the type is examined, so events that are dropped below still advance the point
  // from which the next connection resumes.
  if (auto id = payload.find("id"); id != payload.end() && id->is_string()) resume_id = id->get<std::string>();
  auto type = payload.find("type");
  if (type == payload.end() || !type->is_string()) {
    log::warn(kLogTarget, "Received an event without a type for service profile {}", context.profile_id);
    return;
  }
  // Service log events are neither logged, forwarded nor turned into notices.
  if (*type == "service:log") return;

  auto id = payload.find("id");
  std::optional<std::string> event_id;
  if (id != payload.end() && id->is_string()) event_id = id->get<std::string>();
  const auto project_id = event_hint(payload, "projectId");
  const auto session_id = event_hint(payload, "sessionId");
  const auto run_id = event_hint(payload, "runId");
  const auto task_id = event_hint(payload, "taskId");
  const auto target_type = event_hint(payload, "targetType");
  const auto target_id = event_hint(payload, "targetId");
  const auto event_type = type->get<std::string>();
  log::info(kLogTarget,
            "Received service event: profile_id={} team_id={} event_id={} type={} project_id={} session_id={} "
            "run_id={} task_id={} target_type={} target_id={}",
            context.profile_id, debug_text(context.team_id), debug_text(event_id), event_type, debug_text(project_id),
            debug_text(session_id), debug_text(run_id), debug_text(task_id), debug_text(target_type),
            debug_text(target_id));
  // Failing to emit the hint is only logged; the desktop notice below is still attempted.
  try {
    nlohmann::ordered_json hint;
    hint["profileId"] = context.profile_id;
    hint["teamId"] = optional_json(context.team_id);
    hint["eventId"] = optional_json(event_id);
    hint["eventType"] = event_type;
    hint["projectId"] = optional_json(project_id);
    hint["sessionId"] = optional_json(session_id);
    hint["runId"] = optional_json(run_id);
    hint["taskId"] = optional_json(task_id);
    hint["targetType"] = optional_json(target_type);
    hint["targetId"] = optional_json(target_id);
    app.emit("background-service-event-hint", hint);
  } catch (const std::exception& error) {
    log::warn(kLogTarget, "Unable to forward a service event hint: {}", error.what());
  }
  notify_event(app, payload, context.profile_id);
}

// Runs until aborted, or ends at once when no HTTP client can be created. `context` and `control`
// are taken by value so that they live in the coroutine frame across every suspension.
boost::asio::awaitable<void> run_listener(AppHandle& app, ServiceStreamContext context,
                                          std::shared_ptr<ListenerControl> control) {
  auto client = TicketClient::create();
  if (!client) {
    log::error(kLogTarget, "Unable to initialize the service event-stream HTTP client for profile {}",
               context.profile_id);
    co_return;
  }
  std::optional<std::string> resume_id;
  ReconnectSchedule schedule;
  // The steps refer to locals of this coroutine, including `resume_id`, which thus carries over
  // from one connection to the next.
  const StreamSteps steps{
      [&] { announce_connected(app, context); },
      [&](const nlohmann::json& payload) { handle_event(app, context, payload, resume_id); },
  };
  while (!control->aborted()) {
    auto end = co_await connect_and_listen(*client, context, resume_id, steps, *control);
    // An abort also ends the attempt; leaving here keeps a requested stop from being logged or
    // counted as an outage.
    if (control->aborted()) co_return;
    const auto now = ReconnectSchedule::Clock::now();
    if (end.kind == StreamEnd::Kind::ended) {
      log::warn(kLogTarget, "Event stream for service profile {} team_id={} ended after {}s: {}", context.profile_id,
                debug_text(context.team_id), end.connected_for.count(), end.error);
      schedule.connection_ended(end.connected_for, now);
    } else {
      log::warn(kLogTarget, "Event stream for service profile {} team_id={} could not connect: {}",
                context.profile_id, debug_text(context.team_id), end.error);
      schedule.connection_failed();
    }
    // Asked before `next_wait`, which returns the full delay once the notice is out. If a stream
    // of 30 s or more is lost and every retry fails at once, the waits are 2, 4, 8 and 1 s; the
    // notice comes at 15 s, followed by a 32 s wait.
    if (schedule.outage_notice_due(now)) notify_service_down(app, context.name.value_or("A service"));
    const auto wait = schedule.next_wait(now);
    log::info(kLogTarget, "Reconnecting the event stream for service profile {} in {}s", context.profile_id,
              std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    boost::asio::steady_timer timer(control->strand(), wait);
    // Declared after the timer and so destroyed before it: the closer is gone before the timer it
    // refers to.
    ListenerControl::Watch watch(*control, [&timer] { timer.cancel(); });
    // Covers an abort whose closer ran before the watch was set and found nothing to cancel. A
    // later one posts its closer to this strand, where it runs once the coroutine is suspended in
    // the wait.
    if (control->aborted()) co_return;
    // With `as_tuple` a cancelled wait returns its error code instead of throwing, and the loop
    // condition then sees the abort.
    auto [waited] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)waited;
  }
}

}  // namespace qb
