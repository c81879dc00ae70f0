#include "commands/service.hpp"

#include "commands/not_available.hpp"

namespace qb::commands {

Result<nlohmann::json> service_status(ServiceManagerRef) { return not_available("service_status"); }

Result<nlohmann::json> service_start(ServiceManagerRef) { return not_available("service_start"); }

Result<nlohmann::json> service_stop(ServiceManagerRef) { return not_available("service_stop"); }

Result<nlohmann::json> service_restart(ServiceManagerRef) { return not_available("service_restart"); }

Result<nlohmann::json> service_check_for_updates(ServiceManagerRef) {
  return not_available("service_check_for_updates");
}

Result<nlohmann::json> service_install_or_update(AppHandle&, ServiceManagerRef) {
  return not_available("service_install_or_update");
}

Result<nlohmann::json> service_select_profile(ServiceManagerRef, const std::string&, const std::string&) {
  return not_available("service_select_profile");
}

}  // namespace qb::commands
