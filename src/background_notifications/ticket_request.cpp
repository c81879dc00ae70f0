/*
 * Obtains a ticket by posting to the service and reading one string from the JSON answer. The
 * request loop hands each URL to a single-hop post, which connects, adds TLS for https, and runs
 * the HTTP exchange over whichever stream results. The loop then decides whether the answer is a
 * redirect to follow, a refusal or a ticket. One absolute deadline is passed through all hops, and
 * each wait has a watch that closes the socket on abort.
 */
#include "background_notifications/ticket_request.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "background_notifications/connection.hpp"
#include "background_notifications/registry.hpp"
#include "background_notifications/stream_tls.hpp"
#include "background_notifications/tcp_connect.hpp"

namespace qb {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);
// Caps the connect of one hop, while the request limit covers all hops together.
constexpr std::chrono::seconds kConnectLimit{10};
constexpr std::chrono::seconds kRequestLimit{15};
// Hops 0, 1 and 2 may follow a redirect, so at most four posts are sent; a redirect answered to
// the fourth is reported as a rejected status.
constexpr int kMostRedirects = 3;

// The location is empty when the header is absent, and the body is filled for 2xx answers only.
struct Answer {
  unsigned status = 0;
  std::string location;
  std::string body;
};

// A timeout has the same sentence in every phase; for other errors `connected` selects whether
// connecting or requesting is blamed.
Error send_failure(const boost::system::error_code& error, bool connected) {
  if (error == beast::error::timeout) return fail("The service event-stream ticket request timed out");
  if (!connected) return fail("Unable to connect to the service event-stream ticket endpoint");
  return fail("Unable to request a service event-stream ticket");
}

http::request<http::string_body> ticket_post(const boost::urls::url& url, const ServiceStreamContext& context) {
  // An HTTP/1.1 request line needs a path, so a URL with an empty target asks for "/".
  http::request<http::string_body> request{http::verb::post, url.encoded_target().empty() ? "/" : std::string(url.encoded_target()), 11};
  request.set(http::field::host, std::string(url.encoded_host_and_port()));
  request.set(http::field::authorization, "Bearer " + context.token);
  request.set(http::field::content_type, "application/json");
  request.set(http::field::accept, "application/json");
  if (context.team_id && !context.team_id->empty()) request.set("X-Quorbital-Team-Id", *context.team_id);
  request.body() = "{}";
  // Derives Content-Length from the body, so it has to run after the body is set.
  request.prepare_payload();
  return request;
}

template <class Stream>
boost::asio::awaitable<Result<Answer>> exchange(Stream& stream, http::request<http::string_body> request,
                                                Clock::time_point deadline, ListenerControl& control) {
  // Works for both stream kinds: the lowest layer is the TCP stream, which carries the timer and
  // is what the abort closes.
  beast::get_lowest_layer(stream).expires_at(deadline);
  ListenerControl::Watch watch(control, [&stream] { beast::get_lowest_layer(stream).close(); });
  if (control.aborted()) co_return fail("The listener was stopped");
  auto [write_error, written] = co_await http::async_write(stream, request, kAwait);
  (void)written;
  if (write_error) co_return send_failure(write_error, true);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body above 64 KiB makes the body read fail instead of growing the string further.
  parser.body_limit(64 * 1024);
  // The header is read on its own so that a redirect or refusal can be answered without waiting
  // for its body.
  auto [header_error, header_bytes] = co_await http::async_read_header(stream, buffer, parser, kAwait);
  (void)header_bytes;
  if (header_error) co_return send_failure(header_error, true);
  Answer answer;
  answer.status = parser.get().result_int();
  answer.location = std::string(parser.get()[http::field::location]);
  if (answer.status >= 200 && answer.status <= 299) {
    // Must reuse the same buffer and parser: the header read may already have pulled part of the
    // body into the buffer.
    auto [body_error, body_bytes] = co_await http::async_read(stream, buffer, parser, kAwait);
    (void)body_bytes;
    if (body_error) co_return fail("The service returned an invalid event-stream ticket");
    answer.body = parser.get().body();
  }
  co_return answer;
}

boost::asio::awaitable<Result<Answer>> post_once(const boost::urls::url& url, const ServiceStreamContext& context,
                                                 boost::asio::ssl::context& tls, Clock::time_point deadline,
                                                 ListenerControl& control) {
  beast::tcp_stream tcp(control.strand());
  // The connect gets ten seconds or what is left of the request. If a redirect is followed 8
  // seconds in, 15 comes before 18, so the overall deadline applies.
  auto connected = co_await connect_tcp(tcp, url, std::min(deadline, Clock::now() + kConnectLimit), control);
  if (connected) co_return send_failure(connected, false);
  if (url.scheme() != "https") co_return co_await exchange(tcp, ticket_post(url, context), deadline, control);

  boost::asio::ssl::stream<beast::tcp_stream> secure(std::move(tcp), tls);
  if (!expect_peer_name(secure.native_handle(), url_host(url))) {
    co_return fail("Unable to connect to the service event-stream ticket endpoint");
  }
  // Replaces the expiry that the connect left on the stream, which may be the shorter connect
  // limit.
  beast::get_lowest_layer(secure).expires_at(deadline);
  {
    // The enclosing block ends this watch before the exchange registers its own on the same
    // socket.
    ListenerControl::Watch watch(control, [&secure] { beast::get_lowest_layer(secure).close(); });
    if (control.aborted()) co_return fail("The listener was stopped");
    auto [handshake_error] = co_await secure.async_handshake(boost::asio::ssl::stream_base::client, kAwait);
    if (handshake_error == beast::error::timeout) co_return send_failure(handshake_error, false);
    if (handshake_error) co_return fail("Unable to connect to the service event-stream ticket endpoint");
  }
  co_return co_await exchange(secure, ticket_post(url, context), deadline, control);
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The redirect target when it stays within `from`'s scheme, host and port.
std::optional<boost::urls::url> same_origin_target(const boost::urls::url& from, const std::string& location) {
  auto reference = boost::urls::parse_uri_reference(location);
  if (!reference) return std::nullopt;
  boost::urls::url target;
  if (!boost::urls::resolve(from, *reference, target)) return std::nullopt;
  const bool same = target.scheme() == from.scheme() && url_host(target) == url_host(from) &&
                    url_port(target) == url_port(from) && !target.has_userinfo();
  if (!same) return std::nullopt;
  target.remove_fragment();
  return target;
}

Result<std::string> ticket_from(const std::string& body) {
  // With exceptions switched off, malformed text yields a discarded value, which is not an object
  // and so fails the next check.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object()) return fail("The service returned an invalid event-stream ticket");
  auto ticket = value.find("ticket");
  if (ticket == value.end() || !ticket->is_string() || ticket->get_ref<const std::string&>().empty()) {
    return fail("The service returned an invalid event-stream ticket");
  }
  return ticket->get<std::string>();
}

}  // namespace

Result<TicketClient> TicketClient::create() {
  auto tls = make_stream_tls_context();
  if (!tls) return std::move(tls).take_error();
  return TicketClient(std::move(tls).value());
}

boost::asio::awaitable<Result<std::string>> TicketClient::request_stream_ticket(const ServiceStreamContext& context,
                                                                               ListenerControl& control) const {
  auto address = ticket_url(context.endpoint);
  if (!address) co_return std::move(address).take_error();
  boost::urls::url url(*boost::urls::parse_uri(*address));
  // Set once before the loop, so redirects do not extend the total time.
  const auto deadline = Clock::now() + kRequestLimit;
  for (int hop = 0;; ++hop) {
    auto answer = co_await post_once(url, context, *tls_, deadline, control);
    if (!answer) co_return std::move(answer).take_error();
    if (is_redirect(answer->status) && hop < kMostRedirects) {
      // A missing, malformed or foreign location falls through to the status check below and is
      // reported as a rejection, for example with status 302.
      if (auto next = same_origin_target(url, answer->location)) {
        url = std::move(*next);
        continue;
      }
    }
    if (answer->status < 200 || answer->status > 299) {
      co_return fail(fmt::format("The service rejected the event-stream ticket request with HTTP status {}",
                                 answer->status));
    }
    co_return ticket_from(answer->body);
  }
}

}  // namespace qb
