#pragma once
// How a command's arguments are found and handed to its body. A table line names the command,
// its mode and its body together with one reader per body parameter, in the body's order:
//
//   {"live_set_needs_count", CommandMode::sync, body(live_set_needs_count, application(), key<std::uint32_t>("count"))}
//
// Readers: application() is the application handle; state<T>("service") is the registered shared
// T; key<T>("camelCase") is the member of the arguments object (std::optional<T>: absent or null
// gives none). Reading stops at the first failure, whose sentence answers the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "commands/json_arguments.hpp"
#include "platform/shell/app_handle.hpp"
#include "service_registry.hpp"

namespace qb {

// sync: runs on the main thread inside the dispatcher. async_pool: a runtime task hands the body
// to the blocking pool. async_task: the body runs within a runtime task.
enum class CommandMode { sync, async_pool, async_task };

// What one call offers to the argument readers.
struct CommandInput {
  std::string_view command;
  const JsonDocument& arguments;
  bool bytes_payload;
  ServiceRegistry& registry;
  AppHandle& app;
};

struct ApplicationReader {
  using value_type = std::reference_wrapper<AppHandle>;
  Result<value_type> read(const CommandInput& input) const { return std::ref(input.app); }
};

template <class T>
struct StateReader {
  using value_type = std::shared_ptr<T>;
  std::string_view parameter;

  Result<value_type> read(const CommandInput& input) const {
    auto instance = input.registry.get<T>();
    if (!instance) {
      return fail(fmt::format("state not managed for field `{}` on command `{}`", parameter, input.command));
    }
    return instance;
  }
};

namespace binding {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace binding

template <class T>
struct KeyReader {
  using value_type = T;
  std::string_view key;

  Result<T> read(const CommandInput& input) const {
    if (input.bytes_payload) {
      return invalid(input, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        input.command, key));
    }
    const nlohmann::json& arguments = input.arguments.root();
    const nlohmann::json* member = nullptr;
    if (arguments.is_object()) {
      if (input.arguments.repeats_key(arguments, key)) return invalid(input, fmt::format("duplicate field `{}`", key));
      if (auto found = arguments.find(key); found != arguments.end()) member = &*found;
    }
    if (!member) {
      if constexpr (binding::kIsOptional<T>) {
        return T();
      } else {
        return invalid(input, fmt::format("command {} missing required key {}", input.command, key));
      }
    }
    auto value = JsonRead<T>::read(*member, input.arguments);
    if (!value) return invalid(input, value.error());
    return value;
  }

 private:
  Error invalid(const CommandInput& input, std::string_view reason) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, input.command, reason));
  }
};

inline ApplicationReader application() { return {}; }
template <class T>
StateReader<T> state(std::string_view parameter) {
  return StateReader<T>{parameter};
}
template <class T>
KeyReader<T> key(std::string_view name) {
  return KeyReader<T>{name};
}

// A body with its arguments read, ready to run where its mode says.
using PreparedBody = std::function<Result<nlohmann::ordered_json>()>;
using CommandPreparer = std::function<Result<PreparedBody>(const CommandInput&)>;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandPreparer prepare;
};

namespace binding {

inline Result<std::tuple<>> read_in_order(const CommandInput&) { return std::tuple<>(); }

template <class First, class... Rest>
Result<std::tuple<typename First::value_type, typename Rest::value_type...>> read_in_order(const CommandInput& input,
                                                                                        const First& first,
                                                                                        const Rest&... rest) {
  auto head = first.read(input);
  if (!head) return std::move(head).take_error();
  auto tail = read_in_order(input, rest...);
  if (!tail) return std::move(tail).take_error();
  return std::tuple_cat(std::tuple<typename First::value_type>(std::move(head).value()), std::move(tail).value());
}

// The answer of a body: null for no value, the value as JSON otherwise.
inline Result<nlohmann::ordered_json> to_answer(Result<void> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  return nlohmann::ordered_json(nullptr);
}
template <class T>
Result<nlohmann::ordered_json> to_answer(Result<std::optional<T>> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  if (!outcome.value()) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(std::move(*outcome.value()));
}
template <class T>
Result<nlohmann::ordered_json> to_answer(Result<T> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  return nlohmann::ordered_json(std::move(outcome).value());
}

}  // namespace binding

template <class Answer, class... Parameters, class... Readers>
CommandPreparer body(Answer (*function)(Parameters...), Readers... readers) {
  static_assert(sizeof...(Parameters) == sizeof...(Readers), "one reader per body parameter");
  return [function, readers...](const CommandInput& input) -> Result<PreparedBody> {
    auto values = binding::read_in_order(input, readers...);
    if (!values) return std::move(values).take_error();
    return PreparedBody([function, values = std::move(values).value()]() mutable {
      return binding::to_answer(std::apply(function, std::move(values)));
    });
  };
}

}  // namespace qb
