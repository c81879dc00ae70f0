/*
 * Carries one event stream from ticket to break and reports the outcome as a StreamEnd.
 * connect_and_listen gets the ticket and the address, open_and_speak connects over TCP and, for
 * wss, TLS, upgrade switches to WebSocket, and speak_protocol runs the packet exchange over either
 * socket type. Failures before the acknowledgement end as failed_to_connect, later ones as ended
 * with the time connected. Each wait sets a watch on the shared ListenerControl that closes the
 * TCP stream, which is how a stop interrupts a pending operation.
 */
#include "background_notifications/stream_attempt.hpp"

#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "background_notifications/registry.hpp"
#include "background_notifications/socket_io.hpp"
#include "background_notifications/stream_tls.hpp"
#include "background_notifications/tcp_connect.hpp"

namespace qb {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

// Makes asynchronous calls return their error code in a tuple instead of throwing, so each failure
// can be turned into a sentence on the spot.
constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);
// Limits the TCP connect as a whole, but starts afresh for each handshake frame awaited and each
// send.
constexpr std::chrono::seconds kStepLimit{15};

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<boost::asio::ssl::stream<beast::tcp_stream>>;

std::string io_error_kind(const boost::system::error_code& error) {
  namespace e = boost::asio::error;
  // Keyed by the whole error code, category included, because equal numbers in different
  // categories mean different errors. Codes not listed become "Other".
  static const std::map<boost::system::error_code, std::string_view> kinds{
      {e::connection_refused, "ConnectionRefused"}, {e::connection_reset, "ConnectionReset"},
      {e::connection_aborted, "ConnectionAborted"}, {e::timed_out, "TimedOut"},
      {e::host_unreachable, "HostUnreachable"},     {e::network_unreachable, "NetworkUnreachable"},
      {e::host_not_found, "NotFound"},              {e::host_not_found_try_again, "NotFound"},
      {e::eof, "UnexpectedEof"},                    {e::broken_pipe, "BrokenPipe"},
      {e::address_in_use, "AddrInUse"},             {e::operation_aborted, "Interrupted"}};
  auto found = kinds.find(error);
  return found == kinds.end() ? "Other" : std::string(found->second);
}

bool is_io_error(const boost::system::error_code& error) {
  const auto& category = error.category();
  // End of file belongs to Asio's misc category and failed name lookups to netdb or addrinfo, so
  // testing the system category alone would miss them.
  return category == boost::system::system_category() || category == boost::asio::error::get_netdb_category() ||
         category == boost::asio::error::get_addrinfo_category() || category == boost::asio::error::get_misc_category();
}

// The next text frame, or the sentence that ends the stream. Pings are answered by the socket
// itself and restart the limit, like any message.
template <class Socket>
boost::asio::awaitable<Result<std::string>> next_text(Socket& socket, std::chrono::milliseconds limit,
                                                      ListenerControl& control) {
  auto& tcp = beast::get_lowest_layer(socket);
  // async_read does not complete for a ping, so without this callback a stream that carries only
  // pings would run into the limit set before the read. The limit is captured by value because the
  // callback stays installed after this call returns, until the next call replaces it.
  socket.control_callback([&tcp, limit](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) tcp.expires_after(limit);
  });
  ListenerControl::Watch watch(control, [&tcp] { tcp.close(); });
  for (;;) {
    // Catches a stop requested before this read, when there was no pending operation for the close
    // to interrupt.
    if (control.aborted()) co_return fail("The listener was stopped");
    tcp.expires_after(limit);
    // A new buffer for each message, since async_read appends and a skipped binary message would
    // otherwise be joined to the next text.
    beast::flat_buffer buffer;
    auto [error, size] = co_await socket.async_read(buffer, kAwait);
    (void)size;
    // A frame that was read while the stop was asked for is dropped with it.
    if (control.aborted()) co_return fail("The listener was stopped");
    if (error == websocket::error::closed) co_return fail("The service closed the event stream");
    if (error == beast::error::timeout) {
      // With the default timings the limit is 45000 ms and the sentence reads "no message for
      // 45s"; during the handshake it says 15s.
      co_return fail(fmt::format("no message for {}s", std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (error == boost::asio::error::eof) co_return fail("The service event stream closed");
    if (error) co_return fail("The service event stream disconnected");
    // Binary messages are dropped and the loop reads again with a restarted limit.
    if (socket.got_text()) co_return beast::buffers_to_string(buffer.data());
  }
}

// Sends one text message within the step limit. The write does not copy `text`, so its characters
// must live until the await finishes; a temporary such as the result of connect_packet does,
// because it lasts to the end of the caller's full expression.
template <class Socket>
boost::asio::awaitable<Result<void>> send_text(Socket& socket, std::string_view text, ListenerControl& control) {
  auto& tcp = beast::get_lowest_layer(socket);
  tcp.expires_after(kStepLimit);
  ListenerControl::Watch watch(control, [&tcp] { tcp.close(); });
  if (control.aborted()) co_return fail("The listener was stopped");
  socket.text(true);
  auto [error, size] = co_await socket.async_write(boost::asio::buffer(text), kAwait);
  (void)size;
  if (error) co_return fail("Unable to send");
  co_return Result<void>{};
}

// After the WebSocket is open: open packet, connect packet, acknowledgement, listening.
template <class Socket>
boost::asio::awaitable<StreamEnd> speak_protocol(Socket& socket, const std::string& ticket,
                                                 const std::optional<std::string>& resume_id,
                                                 const StreamSteps& steps, ListenerControl& control) {
  auto failed = [](std::string error) { return StreamEnd{StreamEnd::Kind::failed_to_connect, std::move(error), {}}; };
  OpenPacket open;
  // Frames other than open and close are skipped here, each granting another full step limit.
  for (bool opened = false; !opened;) {
    auto frame = co_await next_text(socket, kStepLimit, control);
    if (!frame) co_return failed(frame.error());
    auto packet = parse_packet(*frame);
    if (auto* values = std::get_if<OpenPacket>(&packet)) {
      open = *values;
      opened = true;
    } else if (std::holds_alternative<ClosePacket>(packet)) {
      co_return failed("The service closed the connection during the handshake");
    }
  }
  // Sent only once the open packet is in. The resume id is read at this point and not again during
  // this attempt.
  if (!co_await send_text(socket, connect_packet(ticket, resume_id), control)) {
    co_return failed("Unable to send the connect request");
  }
  for (bool acknowledged = false; !acknowledged;) {
    auto frame = co_await next_text(socket, kStepLimit, control);
    if (!frame) co_return failed(frame.error());
    auto packet = parse_packet(*frame);
    // The service may ping before it acknowledges, and an unanswered heartbeat could cost the
    // connection. Events that arrive this early are ignored.
    if (std::holds_alternative<PingPacket>(packet)) {
      if (!co_await send_text(socket, kHeartbeatAnswer, control)) co_return failed("Unable to answer the heartbeat");
    } else if (std::holds_alternative<ConnectedPacket>(packet)) {
      acknowledged = true;
    } else if (auto* refused = std::get_if<RefusedPacket>(&packet)) {
      // A refusal with status 401 and no message text reads "the service refused the connection
      // (Connection refused, status Some(401))"; without a status it ends in "status None".
      co_return failed(fmt::format("the service refused the connection ({}, status {})", refused->message,
                                   refused->status ? fmt::format("Some({})", *refused->status) : "None"));
    } else if (std::holds_alternative<ClosePacket>(packet)) {
      co_return failed("The service closed the connection during the handshake");
    }
  }

  // Taken before the connected step, so time spent in that step counts as connected. The duration
  // is cut to whole seconds: 59.9 s is reported as 59.
  const auto connected_at = Clock::now();
  auto ended = [connected_at](std::string error) {
    return StreamEnd{StreamEnd::Kind::ended, std::move(error),
                     std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - connected_at)};
  };
  steps.connected();
  // A healthy service pings once per interval, so silence for the interval plus the timeout means
  // the stream is dead: 25 s + 20 s = 45 s by default.
  const auto listen_limit = open.ping_interval + open.ping_timeout;
  for (;;) {
    auto frame = co_await next_text(socket, listen_limit, control);
    if (!frame) co_return ended(frame.error());
    auto packet = parse_packet(*frame);
    if (std::holds_alternative<PingPacket>(packet)) {
      if (!co_await send_text(socket, kHeartbeatAnswer, control)) co_return ended("Unable to answer the heartbeat");
    } else if (auto* event = std::get_if<EventPacket>(&packet)) {
      // Runs to completion before the next frame is read, which keeps arrival order but also
      // delays heartbeat answers while it works. The payload belongs to the local packet, so the
      // step must copy whatever it wants to keep.
      steps.event(event->payload);
    } else if (std::holds_alternative<ClosePacket>(packet)) {
      co_return ended("The service ended the connection");
    }
  }
}

// Upgrades an open connection to a WebSocket; the failure sentence when that does not work.
template <class Socket>
boost::asio::awaitable<Result<void>> upgrade(Socket& socket, const boost::urls::url& address,
                                             ListenerControl& control) {
  websocket::response_type answer;
  auto& tcp = beast::get_lowest_layer(socket);
  ListenerControl::Watch watch(control, [&tcp] { tcp.close(); });
  if (control.aborted()) co_return fail("The listener was stopped");
  auto [error] = co_await socket.async_handshake(answer, std::string(address.encoded_host_and_port()),
                                                 std::string(address.encoded_target()), kAwait);
  if (error == beast::error::timeout) co_return fail("WebSocket handshake timed out");
  // The HTTP status matters only when the server declined the upgrade; for other errors the
  // summary ignores it.
  if (error) co_return fail(websocket_error_summary(error, answer.result_int()));
  // Lifts any deadline left on the TCP stream from connecting; next_text and send_text set their
  // own.
  tcp.expires_never();
  co_return Result<void>{};
}

boost::asio::awaitable<StreamEnd> open_and_speak(const TicketClient& client, const boost::urls::url& address,
                                                 const std::string& ticket,
                                                 const std::optional<std::string>& resume_id,
                                                 const StreamSteps& steps, ListenerControl& control) {
  auto failed = [](std::string error) { return StreamEnd{StreamEnd::Kind::failed_to_connect, std::move(error), {}}; };
  const auto deadline = Clock::now() + kStepLimit;
  // Bound to the control's strand, so the stream's completions run there.
  beast::tcp_stream tcp(control.strand());
  auto connected = co_await connect_tcp(tcp, address, deadline, control);
  if (connected == beast::error::timeout) co_return failed("WebSocket handshake timed out");
  if (connected) co_return failed(websocket_error_summary(connected, 0));

  if (address.scheme() != "wss") {
    PlainSocket socket(std::move(tcp));
    auto upgraded = co_await upgrade(socket, address, control);
    if (!upgraded) co_return failed(upgraded.error());
    co_return co_await speak_protocol(socket, ticket, resume_id, steps, control);
  }
  SecureSocket socket(std::move(tcp), *client.tls());
  // Must precede the TLS handshake: the server name travels in the first handshake message, and
  // the certificate is checked against the expected name during it.
  if (!expect_peer_name(socket.next_layer().native_handle(), url_host(address))) co_return failed("TLS handshake failed");
  {
    auto& lowest = beast::get_lowest_layer(socket);
    // The inner block ends this watch before upgrade places its own on the same TCP stream.
    ListenerControl::Watch watch(control, [&lowest] { lowest.close(); });
    if (control.aborted()) co_return failed("The listener was stopped");
    auto [error] = co_await socket.next_layer().async_handshake(boost::asio::ssl::stream_base::client, kAwait);
    if (error == beast::error::timeout) co_return failed("WebSocket handshake timed out");
    if (error) co_return failed("TLS handshake failed");
  }
  auto upgraded = co_await upgrade(socket, address, control);
  if (!upgraded) co_return failed(upgraded.error());
  co_return co_await speak_protocol(socket, ticket, resume_id, steps, control);
}

}  // namespace

// The tests go from specific to general. A declined upgrade with status 403 gives "HTTP upgrade
// rejected with status 403", and a refused connection gives "network I/O error
// (ConnectionRefused)". A truncated TLS stream is tested by value because its code lies outside
// the SSL category.
std::string websocket_error_summary(const boost::system::error_code& error, unsigned upgrade_status) {
  if (error == websocket::error::upgrade_declined && upgrade_status != 0) {
    return fmt::format("HTTP upgrade rejected with status {}", upgrade_status);
  }
  if (error.category() == boost::asio::error::get_ssl_category() || error == boost::asio::ssl::error::stream_truncated) {
    return "TLS handshake failed";
  }
  if (error == boost::beast::http::error::bad_target) return "invalid WebSocket URL";
  if (is_io_error(error)) return fmt::format("network I/O error ({})", io_error_kind(error));
  return "WebSocket handshake failed";
}

// The reference arguments are used across suspensions, so the caller must keep them alive until
// the StreamEnd arrives. Without a ticket no socket is opened.
boost::asio::awaitable<StreamEnd> connect_and_listen(const TicketClient& client, const ServiceStreamContext& context,
                                                     const std::optional<std::string>& resume_id,
                                                     const StreamSteps& steps, ListenerControl& control) {
  auto failed = [](std::string error) { return StreamEnd{StreamEnd::Kind::failed_to_connect, std::move(error), {}}; };
  auto ticket = co_await client.request_stream_ticket(context, control);
  if (!ticket) co_return failed(ticket.error());
  auto address = event_socket_url(context.endpoint);
  if (!address) co_return failed(address.error());
  co_return co_await open_and_speak(client, *address, *ticket, resume_id, steps, control);
}

}  // namespace qb
