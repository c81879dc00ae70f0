#pragma once
// Whether a service profile's own API answers: GET on its health address.

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// The endpoint with "/health" after its path (trailing slashes removed); none unless it is an
// absolute http or https URL with a host and without credentials, query or fragment.
std::optional<std::string> profile_health_url(std::string_view endpoint);

// GET within 3 seconds overall, no redirect followed, no authorization, TLS verified; true for a
// 2xx status, false for anything else. The body is not read. Blocks the calling thread.
bool profile_endpoint_is_healthy(const std::string& health_url);

}  // namespace qb
