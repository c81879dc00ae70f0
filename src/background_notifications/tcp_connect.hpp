#pragma once
// Opens the TCP connection of a ticket request or an event socket, within a deadline and
// closable by the listener's abort.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/url/url_view.hpp>

#include "background_notifications/listener_control.hpp"

namespace qb {

// The host to resolve and verify: without the brackets of an IPv6 literal.
std::string url_host(boost::urls::url_view url);
// The URL's port, or the scheme's default (443 for https/wss, 80 otherwise).
std::string url_port(boost::urls::url_view url);

// Resolves and connects `stream`; the error is beast::error::timeout when the deadline passed.
boost::asio::awaitable<boost::system::error_code> connect_tcp(boost::beast::tcp_stream& stream,
                                                              boost::urls::url_view url,
                                                              std::chrono::steady_clock::time_point deadline,
                                                              ListenerControl& control);

}  // namespace qb
