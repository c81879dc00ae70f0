/*
 * Turns a URL into a connected TCP stream: the host and port read from the URL go to the resolver,
 * and the resolver's endpoints go to the connect. Each of the two waits is paired with a watch
 * that cancels it when the listener aborts, followed by a check of the abort flag.
 */
#include "background_notifications/tcp_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qb {
namespace {

constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace

std::string url_host(boost::urls::url_view url) {
  if (url.host_type() == boost::urls::host_type::ipv6) return url.host_ipv6_address().to_string();
  return url.host();
}

std::string url_port(boost::urls::url_view url) {
  if (url.has_port()) return std::string(url.port());
  return url.scheme() == "https" || url.scheme() == "wss" ? "443" : "80";
}

boost::asio::awaitable<boost::system::error_code> connect_tcp(boost::beast::tcp_stream& stream,
                                                              boost::urls::url_view url,
                                                              std::chrono::steady_clock::time_point deadline,
                                                              ListenerControl& control) {
  boost::asio::ip::tcp::resolver resolver(stream.get_executor());
  ListenerControl::Watch watch_resolve(control, [&resolver] { resolver.cancel(); });
  // Checked after the watch is registered, so an abort that came before the registration is still
  // noticed.
  if (control.aborted()) co_return boost::asio::error::operation_aborted;
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(url_host(url), url_port(url), kAwait);
  if (resolve_error) co_return resolve_error;
  // The stream's expiry does not cover the resolver's wait, so the deadline is compared here
  // before the connect starts.
  if (std::chrono::steady_clock::now() >= deadline) co_return boost::beast::error::timeout;
  stream.expires_at(deadline);
  ListenerControl::Watch watch_connect(control, [&stream] { stream.close(); });
  if (control.aborted()) co_return boost::asio::error::operation_aborted;
  auto [connect_error, connected] = co_await stream.async_connect(endpoints, kAwait);
  (void)connected;
  co_return connect_error;
}

}  // namespace qb
