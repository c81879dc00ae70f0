/*
 * Parses an address and accepts it only when it is HTTPS with a host and carries neither user
 * information nor a fragment.
 */
#include "service_manager/https_url.hpp"

#include <boost/url/parse.hpp>

namespace qb {

Result<boost::urls::url> validate_https_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return fail("The local service download URL is invalid");
  const boost::urls::url_view& url = *parsed;
  const bool credential_free_https = url.scheme() == "https" && url.has_authority() && !url.encoded_host().empty() &&
                                     !url.has_userinfo() && !url.has_fragment();
  if (!credential_free_https) return fail("Local service downloads must use a credential-free HTTPS URL.");
  // Makes an owning copy, since the parsed view only points into the caller's text.
  return boost::urls::url(url);
}

}  // namespace qb
