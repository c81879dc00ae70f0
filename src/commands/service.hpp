#pragma once
// Commands of the local service: its status, its lifecycle, its updates and the profile choice.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "service_manager/local_service_manager.hpp"

namespace qb::commands {

using ServiceManagerRef = std::shared_ptr<LocalServiceManager>;

Result<nlohmann::json> service_status(ServiceManagerRef service);
Result<nlohmann::json> service_start(ServiceManagerRef service);
Result<nlohmann::json> service_stop(ServiceManagerRef service);
Result<nlohmann::json> service_restart(ServiceManagerRef service);
Result<nlohmann::json> service_check_for_updates(ServiceManagerRef service);
Result<nlohmann::json> service_install_or_update(AppHandle& app, ServiceManagerRef service);
// `profile_kind` is "local" or "remote".
Result<nlohmann::json> service_select_profile(ServiceManagerRef service, const std::string& profile_kind,
                                              const std::string& endpoint);

}  // namespace qb::commands
