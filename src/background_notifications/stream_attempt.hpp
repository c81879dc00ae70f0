#pragma once
// One connection attempt of an event stream: a fresh ticket, the WebSocket, the open packet, the
// connect packet and its acknowledgement, then listening until the stream breaks. The attempt
// answers heartbeats itself and hands every service event to the listener, in arrival order.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include "background_notifications/listener_control.hpp"
#include "background_notifications/ticket_request.hpp"

namespace qb {

struct ServiceStreamContext;

struct StreamEnd {
  enum class Kind { failed_to_connect, ended };
  Kind kind = Kind::failed_to_connect;
  std::string error;
  std::chrono::seconds connected_for{0};  // ended only: since the acknowledgement
};

// What the listener does when the service acknowledges, and with each event.
struct StreamSteps {
  std::function<void()> connected;
  std::function<void(const nlohmann::json& payload)> event;
};

// The short sentence for a failure to open the WebSocket; `upgrade_status` is the HTTP status
// the server answered instead of switching protocols, when it did.
std::string websocket_error_summary(const boost::system::error_code& error, unsigned upgrade_status);

// Never returns while the stream is healthy; ends when it breaks or the control is aborted.
// `resume_id` is read for each connect packet (the event step may change it).
boost::asio::awaitable<StreamEnd> connect_and_listen(const TicketClient& client, const ServiceStreamContext& context,
                                                     const std::optional<std::string>& resume_id,
                                                     const StreamSteps& steps, ListenerControl& control);

}  // namespace qb
