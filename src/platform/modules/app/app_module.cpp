/*
 * Answers a page's questions about the application from a copy of its configuration, from
 * WebKitGTK's version functions or with constants. Every call responds before it returns, and an
 * unknown operation gets a failure. The only state that changes is the listener counter.
 */
#include "platform/modules/app/app_module.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "platform/shell/permissions.hpp"

namespace qb {
namespace {

class AppModule final : public ShellModule {
 public:
  explicit AppModule(const AppConfig& config) : config_(config) {}

  void call(std::string_view operation, const nlohmann::json&, std::string_view, BridgeResponder respond) override {
    if (operation == "name") return respond(nlohmann::json(config_.product_name));
    if (operation == "version") return respond(nlohmann::json(config_.version));
    if (operation == "identifier") return respond(nlohmann::json(config_.identifier));
    // The shell is this program's own layer over WebKitGTK; its version is that of the engine.
    if (operation == "shell_version") {
      return respond(nlohmann::json(fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                                webkit_get_micro_version())));
    }
    // The program runs from its install folder, not from a system package.
    if (operation == "bundle_type") return respond(nlohmann::json(nullptr));
    if (operation == "supports_multiple_windows") return respond(nlohmann::json(true));
    // fetch_add returns the value before the increment, so the ids run 1, 2, 3, and concurrent
    // calls still get different ones. Only the number is handed out, which leaves remove_listener
    // nothing to look up.
    if (operation == "register_listener") return respond(nlohmann::json(next_listener_id_.fetch_add(1)));
    if (operation == "remove_listener") return respond(nlohmann::json(nullptr));
    respond(fail(not_available_sentence("app", operation)));
  }

 private:
  // A copy, so the configuration passed to make_app_module need not outlive the module.
  AppConfig config_;
  std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace

std::unique_ptr<ShellModule> make_app_module(const AppConfig& config) { return std::make_unique<AppModule>(config); }

}  // namespace qb
