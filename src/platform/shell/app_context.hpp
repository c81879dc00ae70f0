#pragma once
// The application's own configuration and stored web interface, assembled from the data the build
// generates out of config/app.json and the web build. Nothing here reads a file.

#include <string>
#include <vector>

#include "platform/shell/web_assets.hpp"

namespace qb {

struct WindowConfig {
  std::string label, page, title;
  int width, height, min_width, min_height;
};

struct AppConfig {
  std::string product_name, version, identifier;
  WindowConfig main_window;
  std::string content_security_policy;  // base policy of the application's pages, one line
  std::string dev_url;                  // the web interface's development server
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;  // Base64 text of the minisign public-key file that signs updates
};

struct AppContext {
  AppConfig config;
  const WebAssets* assets;  // lives as long as the program
};

// Performs no I/O; fails only by running out of memory.
AppContext build_app_context();

}  // namespace qb
