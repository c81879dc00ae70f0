#pragma once
// The text protocol of the service's event socket (Engine.IO 4 carrying Socket.IO packets): the
// socket address, the parsed form of each frame and the connect packet this client sends.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace qb {

struct OpenPacket {
  std::chrono::milliseconds ping_interval{25000};
  std::chrono::milliseconds ping_timeout{20000};
  bool operator==(const OpenPacket&) const = default;
};
struct PingPacket {
  bool operator==(const PingPacket&) const = default;
};
struct ConnectedPacket {
  bool operator==(const ConnectedPacket&) const = default;
};
struct RefusedPacket {
  std::string message;
  std::optional<std::uint16_t> status;
  bool operator==(const RefusedPacket&) const = default;
};
struct EventPacket {
  nlohmann::json payload;
  bool operator==(const EventPacket&) const = default;
};
struct ClosePacket {
  bool operator==(const ClosePacket&) const = default;
};
struct OtherPacket {
  bool operator==(const OtherPacket&) const = default;
};

using Packet = std::variant<OpenPacket, PingPacket, ConnectedPacket, RefusedPacket, EventPacket, ClosePacket, OtherPacket>;

// The event types the client subscribes to, in the order the connect packet lists them.
const std::vector<std::string>& subscribed_event_types();

// ws/wss address of the event socket for a URL whose path is already the API root.
Result<boost::urls::url> socket_url(const boost::urls::url& api_root);

// `parse_endpoint`, the API root, then `socket_url`.
Result<boost::urls::url> event_socket_url(std::string_view endpoint);

// Never fails: a frame that is not understood is OtherPacket.
Packet parse_packet(std::string_view frame);

// "40" and the compact object {eventTypes, lastEventId (only when known), ticket}.
std::string connect_packet(std::string_view ticket, const std::optional<std::string>& resume_id);

// Answer to an Engine.IO ping.
inline constexpr std::string_view kHeartbeatAnswer = "3";

}  // namespace qb
