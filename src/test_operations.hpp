#pragma once
// Test mode only: operations that let the desktop tests look at the native menu, the tray and the
// notifier's view.

#include "platform/shell/test_module.hpp"
#include "service_registry.hpp"

namespace qb {

// menu_text {id}, tray_text {id}, activate_menu_item {id}; notification_view: the path the notifier compares against.
TestOperations application_test_operations(ServiceRegistry& registry);

}  // namespace qb
