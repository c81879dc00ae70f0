#pragma once
// The one-time ticket that admits one event-socket connection: POST {API root}/auth/websocket-ticket
// with the session token, and the team header when there is a team. A redirect is followed only
// within the endpoint's own origin, so the token never travels to another host or over plain HTTP.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include "background_notifications/listener_control.hpp"
#include "base/result.hpp"

namespace qb {

struct ServiceStreamContext;

// The ticket requests of one listener: created once, reused for every attempt.
class TicketClient {
 public:
  // Fails when TLS cannot be prepared.
  static Result<TicketClient> create();

  boost::asio::awaitable<Result<std::string>> request_stream_ticket(const ServiceStreamContext& context,
                                                                    ListenerControl& control) const;

  const std::shared_ptr<boost::asio::ssl::context>& tls() const { return tls_; }

 private:
  explicit TicketClient(std::shared_ptr<boost::asio::ssl::context> tls) : tls_(std::move(tls)) {}
  std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace qb
