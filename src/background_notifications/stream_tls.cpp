/*
 * Prepares the TLS side of the event stream in two steps: a context that holds the certificate
 * authorities and demands a verified peer, then for each connection the name or address its
 * certificate must carry. Both are needed, since the context alone would accept a valid
 * certificate issued for another host.
 */
#include "background_notifications/stream_tls.hpp"

#include <cstdlib>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

#include "base/log.hpp"

namespace qb {
namespace {

constexpr std::string_view kLogTarget = "background_notifications::connection";

}  // namespace

Result<std::shared_ptr<boost::asio::ssl::context>> make_stream_tls_context() {
  auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  boost::system::error_code error;
  context->set_default_verify_paths(error);
  // Only a warning: with no authorities loaded, peer verification makes handshakes fail rather
  // than pass unchecked.
  if (error) log::warn(kLogTarget, "The system certificate authorities could not be loaded: {}", error.message());
  // An empty variable counts as unset. The file adds to the system authorities and does not
  // replace them.
  if (const char* extra = std::getenv("QUORBITAL_EXTRA_CA_FILE"); extra && *extra) {
    context->load_verify_file(extra, error);
    if (error) log::warn(kLogTarget, "The extra certificate authority file could not be read: {}", error.message());
  }
  context->set_verify_mode(boost::asio::ssl::verify_peer, error);
  if (error) return fail("Unable to prepare TLS for the service event stream");
  return context;
}

Result<void> expect_peer_name(ssl_st* connection, const std::string& host) {
  X509_VERIFY_PARAM* checks = SSL_get0_param(connection);
  boost::system::error_code not_an_address;
  // Parsed only to tell a numeric address from a name. An address is matched against the
  // certificate's IP entries and sent without SNI, which does not allow literal addresses.
  boost::asio::ip::make_address(host, not_an_address);
  if (!not_an_address) {
    if (X509_VERIFY_PARAM_set1_ip_asc(checks, host.c_str()) != 1) return fail("TLS handshake failed");
    return {};
  }
  if (SSL_set_tlsext_host_name(connection, host.c_str()) != 1) return fail("TLS handshake failed");
  // Refuses patterns such as w*.example.com, while a whole-label * still matches.
  X509_VERIFY_PARAM_set_hostflags(checks, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(checks, host.c_str(), host.size()) != 1) return fail("TLS handshake failed");
  return {};
}

}  // namespace qb
