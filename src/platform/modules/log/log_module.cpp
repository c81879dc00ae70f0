/*
 * Turns a page's `log` call into a log record: `call` checks the arguments, `level_of` maps the
 * page's number to a level, and the record is written under one fixed target.
 */
#include "platform/modules/log/log_module.hpp"

#include "base/log.hpp"
#include "platform/shell/permissions.hpp"

namespace qb {
namespace {

// Used for both the filter and the record, so the two cannot disagree.
constexpr const char* kPageTarget = "webview";

// The page's levels count up to Error; the log's count down from it.
Result<log::Level> level_of(const nlohmann::json& value) {
  if (!value.is_number_integer()) return fail("The log level must be a number from 1 (trace) to 5 (error).");
  switch (value.get<int>()) {
    case 1: return log::Level::trace;
    case 2: return log::Level::debug;
    case 3: return log::Level::info;
    case 4: return log::Level::warn;
    case 5: return log::Level::error;
    default: return fail("The log level must be a number from 1 (trace) to 5 (error).");
  }
}

class LogModule final : public ShellModule {
 public:
  void call(std::string_view operation, const nlohmann::json& args, std::string_view, BridgeResponder respond) override {
    if (operation != "log") return respond(fail(not_available_sentence("log", operation)));
    if (!args.is_object()) return respond(fail("The log operation needs an arguments object."));
    // A missing level becomes null, which `level_of` refuses; there is no default level. `value`
    // throws on anything but an object, hence the check before it.
    auto level = level_of(args.value("level", nlohmann::json()));
    if (!level) return respond(std::move(level).take_error());
    auto message = args.find("message");
    if (message == args.end() || !message->is_string()) return respond(fail("The log operation needs the text `message`."));
    // Asking first avoids copying the text for a level that is switched off. The page gets null
    // either way.
    if (log::enabled(*level, kPageTarget)) log::write(*level, kPageTarget, message->get<std::string>());
    respond(nlohmann::json(nullptr));
  }
};

}  // namespace

std::unique_ptr<ShellModule> make_log_module() { return std::make_unique<LogModule>(); }

}  // namespace qb
