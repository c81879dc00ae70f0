/*
 * Turns the configuration generated at build time into the AppContext the program works with. The
 * generated values are first copied into an AppConfig, whose content security policy then goes
 * into the stored web assets.
 */
#include "platform/shell/app_context.hpp"

#include "app_config_data.hpp"
#include "web_interface.hpp"

namespace qb {
namespace {

AppConfig configured_app() {
  namespace data = generated::app_config;
  const auto& window = data::main_window;
  return AppConfig{
      .product_name = std::string(data::product_name),
      .version = std::string(data::version),
      .identifier = std::string(data::identifier),
      .main_window = WindowConfig{std::string(window.label), std::string(window.page), std::string(window.title),
                                  window.width, window.height, window.min_width, window.min_height},
      .content_security_policy = std::string(data::content_security_policy),
      .dev_url = std::string(data::dev_url),
      .update_endpoints = {data::update_endpoints.begin(), data::update_endpoints.end()},
      .update_pubkey = std::string(data::update_pubkey),
  };
}

}  // namespace

AppContext build_app_context() {
  AppConfig config = configured_app();
  // Static because the context holds only a pointer to it. It is built on the first call and
  // shared by later ones, and it must read the policy before `config` is moved from below.
  static const WebAssets assets(generated::web_interface, config.content_security_policy);
  return AppContext{std::move(config), &assets};
}

}  // namespace qb
