/*
 * Runs the reference service script as a child process for the lifetime of one object and talks to
 * it with blocking HTTP calls. The constructor makes a private folder, spawns the script and waits
 * for the port number to appear in a file there; the later calls all use that port. The destructor
 * ends the child before deleting the folder.
 */
#include "support/reference_service.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace qb::test {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

}  // namespace

// Process ID and clock reading together give each instance its own folder, so two services do not
// read each other's port file.
ReferenceService::ReferenceService()
    : folder_(std::filesystem::temp_directory_path() / ("qb-refservice-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
  std::filesystem::create_directories(folder_);
  const auto port_file = folder_ / "port";
  std::string script = std::string(QB_SOURCE_DIR) + "/scripts/devservice";
  std::vector<std::string> arguments{script, "--port", "0", "--port-file", port_file.string(), "--fixtures"};
  // These pointers lead into the strings of `arguments`, which must stay unchanged until the spawn
  // returns. The null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("the reference service could not be started");
  }
  // 600 tries with 50 ms between them give the service about 30 seconds to come up.
  for (int attempt = 0; attempt < 600 && port_ == 0; ++attempt) {
    std::ifstream in(port_file);
    if (in >> port_) break;
    // The file may still be missing or empty. Zero means "no port yet" and keeps the loop going.
    port_ = 0;
    // WNOHANG polls without blocking, so a child that dies early is reported at once instead of
    // after the full wait.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the reference service ended at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port_ == 0) throw std::runtime_error("the reference service did not answer");
}

// Blocks until the child has really exited, which also reaps it. The error_code overload keeps a
// failed deletion from throwing out of the destructor.
ReferenceService::~ReferenceService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

nlohmann::json ReferenceService::fixture(const std::string& name, const nlohmann::json& body) {
  return call("POST", "/__fixture/" + name, body.dump());
}

nlohmann::json ReferenceService::fixture_get(const std::string& name) { return call("GET", "/__fixture/" + name, ""); }

// Each call opens its own connection on its own io_context and only reads port_, so one thread can
// emit events while another queries. Connection errors throw.
nlohmann::json ReferenceService::call(const std::string& method, const std::string& path, const std::string& body) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
  http::request<http::string_body> request{http::string_to_verb(method), path, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  if (!body.empty()) {
    request.set(http::field::content_type, "application/json");
    request.body() = body;
  }
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  // With exceptions turned off, an answer that is not JSON comes back as a discarded value.
  return nlohmann::json::parse(response.body(), nullptr, false);
}

}  // namespace qb::test
