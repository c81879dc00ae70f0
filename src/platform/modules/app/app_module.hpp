#pragma once
// The "app" shell module: what the application says about itself.
//
//   name, version, identifier, shell_version, bundle_type, supports_multiple_windows -> value
//   register_listener {event} -> listener id; remove_listener {id} -> null

#include <memory>

#include "platform/shell/app_context.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

std::unique_ptr<ShellModule> make_app_module(const AppConfig& config);

}  // namespace qb
