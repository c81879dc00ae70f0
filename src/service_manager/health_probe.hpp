#pragma once
// The raw health probe of the local service: one TCP connection to 127.0.0.1, one fixed
// 48-byte request, one response line whose second word must be "200". No HTTP client, so a
// status read stays short even when the port is filtered: at most about 1.2 seconds.

#include <cstdint>
#include <string_view>

namespace qb {

inline constexpr std::string_view kHealthProbeRequest = "GET /api/v1/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// True exactly when the service answered a status line with "200" as its second word. Refusal,
// silence, a malformed line or any other status gives false.
bool probe_local_health(std::uint16_t port);

}  // namespace qb
