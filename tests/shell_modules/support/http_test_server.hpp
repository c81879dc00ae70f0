#pragma once
// The loopback HTTPS server of http_test_server.py, run as a child process for one test suite
// with certificates from a fresh test authority.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/http_test_authority.hpp"

namespace qb::test {

class HttpsTestServer {
 public:
  explicit HttpsTestServer(const std::filesystem::path& folder);  // throws when it cannot start
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::string url(std::string_view path) const;
  const TestCertificates& certificates() const { return certificates_; }

 private:
  TestCertificates certificates_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qb::test
