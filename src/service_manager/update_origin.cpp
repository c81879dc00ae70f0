/*
 * Builds the runtime feed's address and the extra environment for the download from environment
 * variables, read afresh on each call; a variable set to the empty string counts as unset.
 */
#include "service_manager/update_origin.hpp"

#include <cstdlib>

// QB_DEFAULT_UPDATE_HOST is the build setting QUORBITAL_DEFAULT_UPDATE_HOST.

namespace qb {
namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string runtime_feed_url() {
  std::string origin = setting("QUORBITAL_UPDATE_HOST");
  if (origin.empty()) origin = QB_DEFAULT_UPDATE_HOST;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + std::string(kRuntimeFeedPath);
}

std::vector<std::string> update_download_environment() {
  const std::string ca_file = setting("QUORBITAL_UPDATE_CA_FILE");
  if (ca_file.empty()) return {};
  return {"CURL_CA_BUNDLE=" + ca_file};
}

}  // namespace qb
