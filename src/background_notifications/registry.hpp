#pragma once
// The registry of background event streams: one stream per signed-in (service profile, team).
// Created empty at start-up; reconciled with the interface's list of signed-in services; emptied
// by shutdown at exit. Each stream is one listener task on the asynchronous runtime.

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "background_notifications/listener_control.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb {

// One signed-in service and team as the interface describes it.
struct ServiceStreamContext {
  std::string profile_id;
  std::string endpoint;
  std::string token;
  std::optional<std::string> name;
  std::optional<std::string> team_id;
};

// Contexts with the same key address the same stream.
struct ServiceContextKey {
  std::string profile_id;
  std::optional<std::string> team_id;

  auto operator<=>(const ServiceContextKey&) const = default;
};

ServiceContextKey key_of(const ServiceStreamContext& context);

struct StreamEntry {
  ServiceStreamContext context;
  std::shared_ptr<ListenerControl> listener = nullptr;  // none once the task is gone
};

using StreamRegistry = std::map<ServiceContextKey, StreamEntry>;

struct ReconciliationPlan {
  std::vector<ServiceContextKey> stop;
  std::vector<ServiceStreamContext> start;
};

// Trims and checks every context, and folds those of one key together; the first failure's
// sentence, before anything is changed.
Result<std::vector<ServiceStreamContext>> normalize_contexts(const std::vector<ServiceStreamContext>& contexts);

// Which streams to stop and which to start so that `running` serves `wanted`. Only the endpoint
// and the token decide; a changed name keeps the running stream.
ReconciliationPlan plan_reconciliation(const StreamRegistry& running, const std::vector<ServiceStreamContext>& wanted);

class BackgroundNotificationState {
 public:
  // Listener tasks run on `executor` (the application's asynchronous runtime).
  explicit BackgroundNotificationState(boost::asio::any_io_executor executor);
  // Listener tasks run on a one-worker runtime that this state owns.
  BackgroundNotificationState();

  // Main thread. Starts and stops streams to match `contexts`; never waits for a connection.
  Result<void> sync(AppHandle& app, const std::vector<ServiceStreamContext>& contexts);

  // Stops every stream without waiting for the tasks. A poisoned registry is only logged.
  void shutdown();

  Guarded<StreamRegistry>& streams() { return streams_; }

 private:
  std::unique_ptr<Runtime> own_runtime_;
  boost::asio::any_io_executor executor_;
  Guarded<StreamRegistry> streams_{"Background notification state is unavailable"};
};

// The value of `key` in the event's `scope`, else in its `data`, when it is a string.
std::optional<std::string> event_hint(const nlohmann::json& payload, const char* key);

// One received event: the resume id first, then the hint to the windows and the notification.
void handle_event(AppHandle& app, const ServiceStreamContext& context, const nlohmann::json& payload,
                  std::optional<std::string>& resume_id);

// The body of one listener task; runs until `control` is aborted.
boost::asio::awaitable<void> run_listener(AppHandle& app, ServiceStreamContext context,
                                          std::shared_ptr<ListenerControl> control);

}  // namespace qb
