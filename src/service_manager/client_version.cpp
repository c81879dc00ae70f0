/*
 * Builds the application context on the first call, keeps only its version string and returns that
 * afterwards.
 */
#include "service_manager/client_version.hpp"

#include "platform/shell/app_context.hpp"

namespace qb {

const std::string& client_release_version() {
  static const std::string version = build_app_context().config.version;
  return version;
}

}  // namespace qb
