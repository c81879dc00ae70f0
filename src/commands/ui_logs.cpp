#include "commands/ui_logs.hpp"

#include "commands/not_available.hpp"

namespace qb::commands {

Result<std::vector<std::string>> list_ui_logs(AppHandle&) { return not_available("list_ui_logs"); }

Result<nlohmann::json> read_ui_log_page(AppHandle&, const std::string&, std::uint64_t, std::uint64_t, bool) {
  return not_available("read_ui_log_page");
}

}  // namespace qb::commands
