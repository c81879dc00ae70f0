#pragma once
// The service side of one event stream, before any socket is opened: which endpoints are
// acceptable, where the service's API lives and where its one-time stream tickets are issued.

#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "base/result.hpp"

namespace qb {

// The endpoint as a URL: http or https, with a host and without user name or password.
Result<boost::urls::url> parse_endpoint(std::string_view endpoint);

// `parse_endpoint`, and no query or fragment either.
Result<void> validate_endpoint(std::string_view endpoint);

// The endpoint's path without trailing "/", ending in "/api/v1" (appended when missing).
std::string api_root_path(const boost::urls::url& endpoint);

// POST address of the stream ticket: the API root followed by "/auth/websocket-ticket".
Result<std::string> ticket_url(std::string_view endpoint);

}  // namespace qb
