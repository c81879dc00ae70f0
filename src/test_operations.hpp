#pragma once
// Test mode only: operations that let the desktop tests look at the native menu and the tray.

#include "platform/shell/test_module.hpp"
#include "service_registry.hpp"

namespace qb {

// menu_text {id}, tray_text {id}, activate_menu_item {id}.
TestOperations application_test_operations(ServiceRegistry& registry);

}  // namespace qb
