#pragma once
// TLS for the event stream and its ticket request: the system's certificate authorities, plus
// the extra authority file named by QUORBITAL_EXTRA_CA_FILE when it is set. Peers are always
// verified; each connection checks the host name (or address) and sends it as SNI.

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "base/result.hpp"

struct ssl_st;

namespace qb {

Result<std::shared_ptr<boost::asio::ssl::context>> make_stream_tls_context();

// Before the handshake of `connection`: expect a certificate for `host`, and name it in SNI.
Result<void> expect_peer_name(ssl_st* connection, const std::string& host);

}  // namespace qb
