#pragma once
// The only kind of address the runtime feed and its archives may be fetched from.

#include <string_view>

#include <boost/url/url.hpp>

#include "base/result.hpp"

namespace qb {

// An absolute "https" URL with a host, without user name, password or fragment (a query is
// fine). "The local service download URL is invalid" when it does not parse, else "Local
// service downloads must use a credential-free HTTPS URL." for any other kind.
Result<boost::urls::url> validate_https_url(std::string_view text);

}  // namespace qb
