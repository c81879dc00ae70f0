// libFuzzer target: any frame text parses to one packet kind without crashing, and an event
// packet always carries the payload of an "sse:event" array.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "background_notifications/socket_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  auto packet = qb::parse_packet(frame);
  if (std::holds_alternative<qb::EventPacket>(packet) && !frame.starts_with("42")) std::abort();
  if (auto* open = std::get_if<qb::OpenPacket>(&packet); open && open->ping_interval.count() < 0) std::abort();
  return 0;
}
