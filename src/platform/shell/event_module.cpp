/*
 * Answers a page's event operations. Emitting passes the event on to the application's windows,
 * while listening only hands out an id: the page's own script keeps the handlers and matches
 * incoming events to them. Each branch answers once, with an error sentence when a needed string
 * is missing.
 */
#include "platform/shell/event_module.hpp"

#include <fmt/format.h>

namespace qb {
namespace {

Result<std::string> string_member(const nlohmann::json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) {
    return fail(fmt::format("The event operation needs the string `{}`.", key));
  }
  return found->get<std::string>();
}

// A missing payload is sent as null, the same as an explicit null.
nlohmann::json payload_of(const nlohmann::json& args) {
  auto found = args.find("payload");
  return found == args.end() ? nlohmann::json(nullptr) : *found;
}

}  // namespace

void EventModule::call(std::string_view operation, const nlohmann::json& args, std::string_view,
                       BridgeResponder respond) {
  if (!args.is_object()) {
    respond(fail("The event operation needs an arguments object."));
    return;
  }
  if (operation == "listen") {
    auto event = string_member(args, "event");
    if (!event) return respond(std::move(event).take_error());
    // fetch_add gives each call its own id, even when calls overlap. A `target` in the arguments
    // is not read here.
    respond(nlohmann::json(next_listener_id_.fetch_add(1)));
  } else if (operation == "unlisten") {
    // There is nothing to release on this side, so the arguments are not checked.
    respond(nlohmann::json(nullptr));
  } else if (operation == "emit") {
    auto event = string_member(args, "event");
    if (!event) return respond(std::move(event).take_error());
    app_.emit(*event, payload_of(args));
    respond(nlohmann::json(nullptr));
  } else if (operation == "emit_to") {
    auto target = string_member(args, "target");
    if (!target) return respond(std::move(target).take_error());
    auto event = string_member(args, "event");
    if (!event) return respond(std::move(event).take_error());
    app_.emit_to(*target, *event, payload_of(args));
    respond(nlohmann::json(nullptr));
  } else {
    respond(fail(fmt::format("Command plugin:event|{} not found", operation)));
  }
}

}  // namespace qb
