/*
 * Looks a call up by name, prepares its body from the JSON arguments and runs that body on the
 * calling thread or on the runtime, as the mode in the command's spec says. Control goes from
 * `dispatch` to `prepare` to `run`. Preparation and execution each pass through
 * `catching_failure`, so an exception thrown in either reaches the responder as a failed result.
 */
#include "dispatcher.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "commands/command_table.hpp"

namespace qb {
namespace {

// Runs `work`, turning an exception that escapes it into the call's answer.
template <class Work>
auto catching_failure(std::string_view command, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& failure) {
    return fail(failure.what());
  } catch (...) {
    // A thrown value that is not a std::exception has no message to pass on, so the answer names
    // the command instead.
    return fail(fmt::format("`{}` failed unexpectedly.", command));
  }
}

Result<nlohmann::ordered_json> run(std::string_view command, const PreparedBody& body) {
  return catching_failure(command, [&] { return body(); });
}

}  // namespace

Dispatcher::Dispatcher(ServiceRegistry& registry, AppHandle& app, Runtime& runtime)
    : Dispatcher(registry, app, runtime, command_table()) {}

Dispatcher::Dispatcher(ServiceRegistry& registry, AppHandle& app, Runtime& runtime,
                       std::span<const CommandSpec> commands)
    : registry_(registry), app_(app), runtime_(runtime), matcher_(commands) {}

bool Dispatcher::dispatch(CommandCall call, Responder respond) {
  const CommandSpec* command = matcher_.find(call.name);
  if (!command) return false;

  if (command->mode == CommandMode::sync) {
    // The lambda is invoked on the spot so that a failed preparation and a finished body meet in
    // one `respond` call.
    Result<nlohmann::ordered_json> answer = [&]() -> Result<nlohmann::ordered_json> {
      auto body = prepare(*command, call);
      if (!body) return std::move(body).take_error();
      return run(command->name, *body);
    }();
    respond(std::move(answer));
    return true;
  }

  // The task may run after `dispatch` has returned, so it takes over the call and the responder.
  // `this` and `command` stay plain pointers, and what they point to must outlive the task.
  runtime_.spawn([this, command, call = std::move(call), respond = std::move(respond)]() mutable {
    auto body = prepare(*command, call);
    if (!body) {
      respond(std::move(body).take_error());
      return;
    }
    if (command->mode == CommandMode::async_task) {
      respond(run(command->name, *body));
      return;
    }
    // The remaining mode may block, so its body leaves the task for a blocking thread. Body and
    // responder move along because this task ends without waiting for them.
    runtime_.spawn_blocking([command, body = std::move(body).value(), respond = std::move(respond)] {
      respond(run(command->name, body));
    });
  });
  return true;
}

Result<PreparedBody> Dispatcher::prepare(const CommandSpec& command, const CommandCall& call) {
  return catching_failure(command.name, [&]() -> Result<PreparedBody> {
    // A raw-bytes payload carries no keyed members; its bytes are not JSON.
    auto arguments = parse_arguments(call.bytes_payload ? std::string_view() : std::string_view(call.args_json));
    if (!arguments) {
      return fail(fmt::format("invalid args for command `{}`: {}", command.name, arguments.error()));
    }
    // `arguments` is a local of this lambda. A prepared body runs after it is gone and must own
    // whatever it needs from it.
    const CommandInput input{
        .command = command.name,
        .arguments = *arguments,
        .bytes_payload = call.bytes_payload,
        .registry = registry_,
        .app = app_,
    };
    return command.prepare(input);
  });
}

}  // namespace qb
