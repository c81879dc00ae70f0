/*
 * Turns text frames into typed packets, and builds the socket address and the connect packet that
 * the client needs to get going. parse_packet chooses a parser by the first one or two characters
 * of a frame and hands it the remainder as JSON. Parsing runs without exceptions, and malformed
 * text becomes OtherPacket or default values, so the reader can go on to the next frame. No
 * connection state is kept here.
 */
#include "background_notifications/socket_io.hpp"

#include "background_notifications/connection.hpp"

namespace qb {
namespace {

// JSON parsing stores a non-negative integer as unsigned, so a parsed -1 fails both tests and
// yields the fallback, as do strings and fractions such as 2.5.
std::chrono::milliseconds milliseconds_or(const nlohmann::json& object, const char* key, std::int64_t fallback) {
  auto found = object.find(key);
  if (found == object.end()) return std::chrono::milliseconds(fallback);
  if (found->is_number_unsigned()) return std::chrono::milliseconds(found->get<std::uint64_t>());
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return std::chrono::milliseconds(found->get<std::int64_t>());
  }
  return std::chrono::milliseconds(fallback);
}

// Text that is not JSON gives OtherPacket, so the handshake keeps waiting; JSON that is not an
// object still counts as an open packet with default timings.
Packet open_packet(std::string_view rest) {
  auto value = nlohmann::json::parse(rest, nullptr, false);
  if (value.is_discarded()) return OtherPacket{};
  OpenPacket open;
  if (!value.is_object()) return open;
  open.ping_interval = milliseconds_or(value, "pingInterval", 25000);
  open.ping_timeout = milliseconds_or(value, "pingTimeout", 20000);
  return open;
}

Packet refused_packet(std::string_view rest) {
  auto value = nlohmann::json::parse(rest, nullptr, false);
  RefusedPacket refused{"Connection refused", std::nullopt};
  if (!value.is_object()) return refused;
  if (auto message = value.find("message"); message != value.end() && message->is_string()) {
    refused.message = message->get<std::string>();
  }
  if (auto data = value.find("data"); data != value.end() && data->is_object()) {
    auto status = data->find("status");
    if (status != data->end() && status->is_number_integer() && !status->is_number_float()) {
      auto number = status->get<std::int64_t>();
      // The range check comes before the narrowing cast: 401 is kept, while 70000 would wrap to
      // 4464 and is left out instead.
      if (number >= 0 && number <= 65535) refused.status = static_cast<std::uint16_t>(number);
    }
  }
  return refused;
}

Packet event_packet(std::string_view rest) {
  // Skips whatever stands before the array, such as an acknowledgement number:
  // 7["sse:event",{"id":1}] gives the payload {"id":1}.
  auto bracket = rest.find('[');
  if (bracket != std::string_view::npos) rest.remove_prefix(bracket);
  auto value = nlohmann::json::parse(rest, nullptr, false);
  if (!value.is_array() || value.size() < 2 || value[0] != "sse:event") return OtherPacket{};
  return EventPacket{value[1]};
}

}  // namespace

const std::vector<std::string>& subscribed_event_types() {
  static const std::vector<std::string> types{
      "agent-status",        "research-tool-call",        "research-tool-call-resolved",
      "research-event",      "notification:created",      "escalate",
      "shell-approve",       "shell-approve-resolve",     "task-execution",
      "task-execution-lifecycle", "roadmap-execution",    "agent-execution-status",
      "execution:queue",     "task:created",              "task:updated",
      "task:status_changed", "task:deleted",              "project:created",
      "project:updated",     "project:deleted"};
  return types;
}

Result<boost::urls::url> socket_url(const boost::urls::url& api_root) {
  boost::urls::url socket(api_root);
  if (socket.scheme() == "https") {
    socket.set_scheme("wss");
  } else if (socket.scheme() == "http") {
    socket.set_scheme("ws");
  } else {
    return fail("The service endpoint has an unsupported protocol");
  }
  // Trailing slashes go first so that none is doubled: /api/ and /api both become /api/ws/events/.
  // The view points into the URL's own buffer, so the new path is built as a separate string
  // before the URL changes.
  std::string_view path = socket.encoded_path();
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  socket.set_encoded_path(std::string(path) + "/ws/events/");
  socket.remove_fragment();
  socket.set_encoded_query("EIO=4&transport=websocket");
  return socket;
}

Result<boost::urls::url> event_socket_url(std::string_view endpoint) {
  auto url = parse_endpoint(endpoint);
  if (!url) return std::move(url).take_error();
  url->set_encoded_path(api_root_path(*url));
  return socket_url(*url);
}

Packet parse_packet(std::string_view frame) {
  if (frame.empty()) return OtherPacket{};
  // The first digit is the Engine.IO type; only 4, a message, carries a second digit with the
  // Socket.IO type. Both 1 and 41 mean the end, so they share ClosePacket.
  switch (frame[0]) {
    case '0': return open_packet(frame.substr(1));
    case '1': return ClosePacket{};
    case '2': return PingPacket{};
    case '4': break;
    default: return OtherPacket{};
  }
  if (frame.size() < 2) return OtherPacket{};
  switch (frame[1]) {
    case '0': return ConnectedPacket{};
    case '1': return ClosePacket{};
    case '2': return event_packet(frame.substr(2));
    case '4': return refused_packet(frame.substr(2));
    default: return OtherPacket{};
  }
}

std::string connect_packet(std::string_view ticket, const std::optional<std::string>& resume_id) {
  nlohmann::ordered_json data;
  data["eventTypes"] = subscribed_event_types();
  if (resume_id) data["lastEventId"] = *resume_id;
  data["ticket"] = std::string(ticket);
  return "40" + data.dump();
}

}  // namespace qb
