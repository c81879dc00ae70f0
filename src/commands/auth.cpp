/*
 * Each command body asks the application for its data directory on every call, passes it with the
 * arguments to the auth function of the same name and returns that result unchanged.
 */
#include "commands/auth.hpp"

#include "auth/auth_credentials.hpp"

namespace qb::commands {

Result<std::optional<std::string>> read_auth_credential(AppHandle& app, const std::string& name) {
  return auth::read_auth_credential(app.app_data_dir(), name);
}

Result<void> write_auth_credential(AppHandle& app, const std::string& name, const std::string& value) {
  return auth::write_auth_credential(app.app_data_dir(), name, value);
}

Result<void> delete_auth_credential(AppHandle& app, const std::string& name) {
  return auth::delete_auth_credential(app.app_data_dir(), name);
}

}  // namespace qb::commands
