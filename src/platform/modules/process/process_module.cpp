/*
 * Serves `restart` by queuing the stored command for relaunch, answering null and asking the
 * application to exit; other operations get an error.
 */
#include "platform/modules/process/process_module.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace qb {

void ProcessModule::call(std::string_view operation, const nlohmann::json&, std::string_view window_label,
                         BridgeResponder respond) {
  if (operation != "restart") {
    respond(fail(fmt::format("process.{} is not an operation of the process module.", operation)));
    return;
  }
  log::info("app_lib::process", "Restarting at the request of window {}", window_label);
  // Must come before exit, which triggers the relaunch.
  relaunch_at_exit(command_);
  respond(nlohmann::json(nullptr));
  app_.exit(0);
}

}  // namespace qb
