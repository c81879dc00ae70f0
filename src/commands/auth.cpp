#include "commands/auth.hpp"

#include "commands/not_available.hpp"

namespace qb::commands {

Result<std::optional<std::string>> read_auth_credential(AppHandle&, const std::string&) {
  return not_available("read_auth_credential");
}

Result<void> write_auth_credential(AppHandle&, const std::string&, const std::string&) {
  return not_available("write_auth_credential");
}

Result<void> delete_auth_credential(AppHandle&, const std::string&) { return not_available("delete_auth_credential"); }

}  // namespace qb::commands
