#pragma once
// The native application menu.

#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace qb {

// Builds the application menu and installs its click handler. Main thread.
Result<void> configure_menu(Shell& shell);

}  // namespace qb
