#pragma once
// The project's reference service (scripts/devservice --fixtures) on a free loopback port, with
// plain HTTP calls to its API and test controls. Stopped when the object goes.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace qb::test {

class ReferenceService {
 public:
  ReferenceService();  // throws std::runtime_error when the service does not come up
  ~ReferenceService();
  ReferenceService(const ReferenceService&) = delete;
  ReferenceService& operator=(const ReferenceService&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // POST /__fixture/<name> with `body`; the answer's JSON.
  nlohmann::json fixture(const std::string& name, const nlohmann::json& body);
  // GET /__fixture/<name>.
  nlohmann::json fixture_get(const std::string& name);

 private:
  nlohmann::json call(const std::string& method, const std::string& path, const std::string& body);

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qb::test
