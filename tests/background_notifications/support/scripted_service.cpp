/*
 * A loopback server that plays both the ticket endpoint and the event stream. One thread takes
 * connections in turn: a plain request is recorded and answered with a ticket, while an upgrade
 * becomes a WebSocket that is handed to the test's script. Recorded requests and frames are shared
 * with the test under one mutex, and the accessors return copies. Since connections are served one
 * by one, a script that blocks also holds up the next connection and the destructor.
 */
#include "support/scripted_service.hpp"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace qb::test {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

// Gives scripts one interface over plain and TLS connections. It only borrows the socket, so a
// script must not keep it after returning.
template <class Next>
class BeastScriptedSocket final : public ScriptedSocket {
 public:
  BeastScriptedSocket(websocket::stream<Next>& socket, std::mutex& mutex, std::vector<std::string>& frames)
      : socket_(socket), mutex_(mutex), frames_(frames) {}

  // Write errors are dropped, so a script learns that the client has left from receive() returning
  // nullopt.
  void send(const std::string& text) override {
    beast::error_code error;
    socket_.text(true);
    socket_.write(boost::asio::buffer(text), error);
  }
  std::optional<std::string> receive() override {
    beast::flat_buffer buffer;
    beast::error_code error;
    socket_.read(buffer, error);
    if (error) return std::nullopt;
    auto text = beast::buffers_to_string(buffer.data());
    // Locked only after the blocking read, so a test can fetch the frames while the script is
    // still waiting for one.
    std::lock_guard lock(mutex_);
    frames_.push_back(text);
    return text;
  }
  void send_ping() override {
    beast::error_code error;
    socket_.ping({}, error);
  }

 private:
  websocket::stream<Next>& socket_;
  std::mutex& mutex_;
  std::vector<std::string>& frames_;
};

}  // namespace

// Port 0 lets the system choose a free port. The acceptor is already listening before the thread
// starts, so endpoint() works at once and early clients simply queue.
ScriptedService::ScriptedService(Options options)
    : options_(std::move(options)), acceptor_(io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
  thread_ = std::thread([this] { serve(); });
}

ScriptedService::~ScriptedService() {
  // The flag must be set before the connection below: that connection wakes the blocking accept,
  // and the loop then sees the flag and returns. A script still running has to finish before the
  // join can.
  stopping_ = true;
  beast::error_code error;
  tcp::socket poke(io_);
  poke.connect(acceptor_.local_endpoint(), error);
  poke.close(error);
  thread_.join();
}

std::string ScriptedService::endpoint() const {
  return std::string(options_.tls.empty() ? "http" : "https") + "://127.0.0.1:" +
         std::to_string(acceptor_.local_endpoint().port());
}

std::vector<TicketRequest> ScriptedService::ticket_requests() {
  std::lock_guard lock(mutex_);
  return tickets_;
}

std::vector<std::string> ScriptedService::received_frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::shared_ptr<boost::asio::ssl::context> ScriptedService::tls_context(const std::filesystem::path& certificate,
                                                                        const std::filesystem::path& key) {
  auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  context->use_certificate_chain_file(certificate.string());
  context->use_private_key_file(key.string(), boost::asio::ssl::context::pem);
  return context;
}

// Handles one request per connection. HTTP answers turn keep-alive off, so the ticket request and
// the upgrade arrive on separate connections.
template <class Stream>
void ScriptedService::serve_connection(Stream& stream) {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  beast::error_code error;
  http::read(stream, buffer, request, error);
  if (error) return;
  if (!websocket::is_upgrade(request)) {
    {
      // The inner block releases the mutex before ticket_requests() locks it again; holding it
      // across that call would deadlock.
      std::lock_guard lock(mutex_);
      TicketRequest seen{std::string(request.target()), std::string(request[http::field::authorization]),
                         std::nullopt, request.body()};
      if (request.find("X-Quorbital-Team-Id") != request.end()) seen.team = std::string(request["X-Quorbital-Team-Id"]);
      tickets_.push_back(std::move(seen));
    }
    const auto count = ticket_requests().size();
    TicketAnswer planned;
    if (!options_.ticket_answers.empty()) {
      // The count is at least 1, as this request was just stored. Planned answers are used in
      // order and the last one repeats: with two of them, requests 1, 2 and 3 get indexes 0, 1 and
      // 1.
      planned = options_.ticket_answers[std::min(count, options_.ticket_answers.size()) - 1];
    }
    http::response<http::string_body> answer{static_cast<http::status>(planned.status), 11};
    answer.set(http::field::content_type, "application/json");
    if (!planned.location.empty()) answer.set(http::field::location, planned.location);
    // Without a planned body the tickets are numbered, so the first request gets "tk-1".
    answer.body() = planned.body.empty() ? R"({"ticket":"tk-)" + std::to_string(count) + R"("})" : planned.body;
    answer.keep_alive(false);
    answer.prepare_payload();
    http::write(stream, answer, error);
    return;
  }
  if (options_.upgrade_status != 101) {
    http::response<http::string_body> answer{static_cast<http::status>(options_.upgrade_status), 11};
    answer.keep_alive(false);
    answer.prepare_payload();
    http::write(stream, answer, error);
    return;
  }
  websocket::stream<Stream&> socket(stream);
  // The upgrade request has already been read from the stream, so it is passed in rather than read
  // again.
  socket.accept(request, error);
  if (error) return;
  BeastScriptedSocket<Stream&> scripted(socket, mutex_, frames_);
  if (options_.script) options_.script(scripted);
}

// Failed accepts and handshakes count as connections too, which matters when a test assigns
// certificates by position.
void ScriptedService::serve() {
  for (std::size_t connection = 0;; ++connection) {
    tcp::socket client(io_);
    beast::error_code error;
    acceptor_.accept(client, error);
    if (stopping_) return;
    if (error) continue;
    if (options_.tls.empty()) {
      serve_connection(client);
      continue;
    }
    // Contexts go out in connection order and the last is reused: with two, connection 0 gets the
    // first and all later ones the second.
    auto& context = *options_.tls[std::min(connection, options_.tls.size() - 1)];
    boost::asio::ssl::stream<tcp::socket> secure(std::move(client), context);
    secure.handshake(boost::asio::ssl::stream_base::server, error);
    // A failed handshake drops only this connection, before any request is read, and the loop goes
    // on to the next client.
    if (error) continue;
    serve_connection(secure);
  }
}

}  // namespace qb::test
