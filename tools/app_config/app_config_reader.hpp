#pragma once
// Reading and checking config/app.json, the application's own configuration.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qb::tools {

struct ConfiguredWindow {
  std::string label, page, title;
  int width, height, min_width, min_height;
};

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct ConfiguredApp {
  std::string product_name, version, identifier;
  ConfiguredWindow main_window;
  std::vector<PolicyDirective> content_security_policy;  // in the order they are sent
  std::string dev_url;
  std::string distribution_folder;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;
};

// Every setting present, of its type and well formed, or the sentence that says which is not.
Result<ConfiguredApp> read_app_config(std::string_view json_text);

// "default-src 'self'; connect-src ...; ..." with each directive ended by a semicolon.
std::string policy_text(const std::vector<PolicyDirective>& directives);

}  // namespace qb::tools
