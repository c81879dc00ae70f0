#pragma once
// Routes the interface's command calls to their bodies. Sync commands run at once on the calling
// (main) thread; async commands run on the runtime and answer from there, in completion order.

#include <functional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/runtime.hpp"
#include "commands/command_matcher.hpp"
#include "platform/shell/app_handle.hpp"
#include "service_registry.hpp"

namespace qb {

struct CommandCall {
  std::string name;
  std::string args_json;       // the arguments object as JSON text; empty for none
  bool bytes_payload = false;  // the call carried raw bytes, not a JSON object
};

// Called exactly once per handled call, from any thread.
using Responder = std::function<void(Result<nlohmann::ordered_json>)>;

class Dispatcher {
 public:
  // The registry, the application and the runtime must outlive every call in flight. `commands`
  // is the application's command table unless a caller brings its own.
  Dispatcher(ServiceRegistry& registry, AppHandle& app, Runtime& runtime);
  Dispatcher(ServiceRegistry& registry, AppHandle& app, Runtime& runtime, std::span<const CommandSpec> commands);

  // False when `call` names none of our commands: it is left unanswered. Main thread.
  bool dispatch(CommandCall call, Responder respond);

 private:
  Result<PreparedBody> prepare(const CommandSpec& command, const CommandCall& call);

  ServiceRegistry& registry_;
  AppHandle& app_;
  Runtime& runtime_;
  CommandMatcher matcher_;
};

}  // namespace qb
