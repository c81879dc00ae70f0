#pragma once
// The "log" shell module: diagnostics of the application's pages become log records with the
// target "webview".
//
//   log {level: 1 trace .. 5 error, message, location}

#include <memory>

#include "platform/shell/shell.hpp"

namespace qb {

std::unique_ptr<ShellModule> make_log_module();

}  // namespace qb
