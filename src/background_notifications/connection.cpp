/*
 * Turns a configured service endpoint into the addresses the event stream needs; validation and
 * the ticket address both start from `parse_endpoint`, so they accept the same schemes and hosts.
 */
#include "background_notifications/connection.hpp"

#include <boost/url/parse.hpp>

namespace qb {
namespace {

constexpr std::string_view kApiRoot = "/api/v1";

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

Result<boost::urls::url> parse_endpoint(std::string_view endpoint) {
  auto parsed = boost::urls::parse_uri(endpoint);
  if (!parsed) return fail("The service endpoint is invalid");
  // The parse result only views the characters of `endpoint`; the copy owns its text and may
  // outlive the argument.
  boost::urls::url url(*parsed);
  const bool web_scheme = url.scheme() == "http" || url.scheme() == "https";
  if (!web_scheme || url.encoded_host().empty() || !url.encoded_user().empty() || url.has_password()) {
    return fail("The service endpoint must be an HTTP(S) URL without credentials");
  }
  return url;
}

Result<void> validate_endpoint(std::string_view endpoint) {
  auto url = parse_endpoint(endpoint);
  if (!url) return std::move(url).take_error();
  if (url->has_query() || url->has_fragment()) return fail("The service endpoint must not include a query or fragment");
  return {};
}

// "/qb/" gives "/qb/api/v1", and "/api/v1/" gives "/api/v1".
std::string api_root_path(const boost::urls::url& endpoint) {
  std::string path(without_trailing_slashes(endpoint.encoded_path()));
  if (std::string_view(path).ends_with(kApiRoot)) return path;
  return path + std::string(kApiRoot);
}

Result<std::string> ticket_url(std::string_view endpoint) {
  auto url = parse_endpoint(endpoint);
  if (!url) return std::move(url).take_error();
  boost::urls::url ticket(*url);
  ticket.remove_query();
  ticket.remove_fragment();
  // The path is still percent-encoded here, hence the setter that does not encode it again.
  ticket.set_encoded_path(api_root_path(*url) + "/auth/websocket-ticket");
  return std::string(ticket.buffer());
}

}  // namespace qb
