#pragma once
// A loopback HTTPS server for tests, with a certificate authority it generates: the test trusts
// the authority's file, the server answers fixed routes.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qb::testing {

struct HttpsRoute {
  int status = 200;
  std::string body;
  std::string extra_headers;  // full header lines, each ended by "\r\n"
};

class HttpsTestServer {
 public:
  explicit HttpsTestServer(const std::filesystem::path& folder);  // the CA file is written here
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void route(const std::string& path, HttpsRoute answer);
  std::string url(const std::string& path) const;  // https://127.0.0.1:<port><path>
  const std::filesystem::path& ca_file() const { return ca_file_; }

  struct Tls;

 private:
  void serve();
  void answer(int client);

  std::unique_ptr<Tls> tls_;
  std::filesystem::path ca_file_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, HttpsRoute> routes_;
  std::thread thread_;
};

}  // namespace qb::testing
