#pragma once
// A loopback service that issues stream tickets and runs a fixed script on each event socket,
// frame by frame, so a test sees exactly what the client sends and when it gives up.
// Optionally over TLS, with the certificate of the connection chosen per connection.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace qb::test {

// The server side of one event socket, used from the script.
class ScriptedSocket {
 public:
  virtual ~ScriptedSocket() = default;
  virtual void send(const std::string& text) = 0;
  // The next text frame from the client; none when it closed or broke the connection.
  virtual std::optional<std::string> receive() = 0;
  virtual void send_ping() = 0;
};

struct TicketRequest {
  std::string target;
  std::string authorization;
  std::optional<std::string> team;
  std::string body;
};

// How the ticket endpoint answers; an empty body is a fresh ticket {"ticket":"tk-<n>"}.
struct TicketAnswer {
  int status = 200;
  std::string body = {};
  std::string location = {};
};

class ScriptedService {
 public:
  using Script = std::function<void(ScriptedSocket&)>;

  struct Options {
    Script script = nullptr;
    std::vector<TicketAnswer> ticket_answers = {};  // in order, the last one repeats
    int upgrade_status = 101;  // anything else: the upgrade is answered with this status
    // TLS: the server certificate for each connection, in order (the last one repeats).
    std::vector<std::shared_ptr<boost::asio::ssl::context>> tls = {};
  };

  explicit ScriptedService(Options options);
  ~ScriptedService();
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;

  std::string endpoint() const;
  std::vector<TicketRequest> ticket_requests();
  std::vector<std::string> received_frames();

  // A TLS server context from PEM files.
  static std::shared_ptr<boost::asio::ssl::context> tls_context(const std::filesystem::path& certificate,
                                                                const std::filesystem::path& key);

 private:
  template <class Stream>
  void serve_connection(Stream& stream);
  void serve();

  Options options_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<TicketRequest> tickets_;
  std::vector<std::string> frames_;
  std::thread thread_;
};

}  // namespace qb::test
