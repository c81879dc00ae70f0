/*
 * Checks the text frames of the Socket.IO connection in both directions. Incoming frames go
 * through parse_packet, which turns each into one typed packet and answers input it cannot use
 * with OtherPacket. Outgoing, connect_packet builds the frame that subscribes to event types and
 * presents the ticket, with an optional event id to resume after. Both tests are tables of exact
 * expected values.
 */
#include <gtest/gtest.h>

#include "background_notifications/socket_io.hpp"

namespace qb {
namespace {

using std::chrono::milliseconds;

// The expected value can be any of the packet kinds, so comparing it checks the kind as well as
// the fields inside.
struct PacketCase {
  const char* name;
  std::string frame;
  Packet expected;
};

// The first character picks the kind, and after a "4" the second one picks the kind of message:
// "1" and "41" both mean close, "2" is a ping, "40" connected, "44" refused and "42" an event.
TEST(SocketIoPacket, ParsesEveryKindOfFrame) {
  // Open values are checked one by one: an interval of 1.5 falls back to 25000 ms while the
  // timeout of 5000 beside it is kept, and 0 is accepted as given. Any valid JSON after the "0"
  // makes an open packet, even an array. A refusal keeps its status only as a whole number that
  // fits 16 bits, so 65535 passes and 70000 is dropped. An event may carry a namespace or an ack
  // number before its array; its payload is the second element, and further elements are ignored.
  const PacketCase cases[] = {
      {"empty frame", "", OtherPacket{}},
      {"open without ping values", R"(0{"sid":"a","upgrades":[]})", OpenPacket{milliseconds(25000), milliseconds(20000)}},
      {"open with ping values", R"(0{"pingInterval":10000,"pingTimeout":5000})", OpenPacket{milliseconds(10000), milliseconds(5000)}},
      {"open with fractional interval", R"(0{"pingInterval":1.5,"pingTimeout":5000})", OpenPacket{milliseconds(25000), milliseconds(5000)}},
      {"open with negative timeout", R"(0{"pingInterval":100,"pingTimeout":-1})", OpenPacket{milliseconds(100), milliseconds(20000)}},
      {"open with text values", R"(0{"pingInterval":"100","pingTimeout":null})", OpenPacket{milliseconds(25000), milliseconds(20000)}},
      {"open with zero values", R"(0{"pingInterval":0,"pingTimeout":0})", OpenPacket{milliseconds(0), milliseconds(0)}},
      {"open with a JSON array", "0[1,2]", OpenPacket{}},
      {"open with a JSON number", "0 7", OpenPacket{}},
      {"open whose rest is not JSON", "0not json", OtherPacket{}},
      {"open alone", "0", OtherPacket{}},
      {"close", "1", ClosePacket{}},
      {"close with text after it", "1xyz", ClosePacket{}},
      {"ping", "2", PingPacket{}},
      {"ping with probe", "2probe", PingPacket{}},
      {"pong", "3", OtherPacket{}},
      {"message alone", "4", OtherPacket{}},
      {"connected", "40", ConnectedPacket{}},
      {"connected with object", R"(40{"sid":"x"})", ConnectedPacket{}},
      {"namespace disconnect", "41", ClosePacket{}},
      {"ack", "43", OtherPacket{}},
      {"binary event", "45", OtherPacket{}},
      {"refused alone", "44", RefusedPacket{"Connection refused", std::nullopt}},
      {"refused with text that is no JSON", "44oops", RefusedPacket{"Connection refused", std::nullopt}},
      {"refused with message and status", R"(44{"message":"bad","data":{"status":401}})", RefusedPacket{"bad", 401}},
      {"refused with status out of range", R"(44{"message":"bad","data":{"status":70000}})", RefusedPacket{"bad", std::nullopt}},
      {"refused with negative status", R"(44{"data":{"status":-1}})", RefusedPacket{"Connection refused", std::nullopt}},
      {"refused with fractional status", R"(44{"data":{"status":401.5}})", RefusedPacket{"Connection refused", std::nullopt}},
      {"refused with status 65535", R"(44{"data":{"status":65535}})", RefusedPacket{"Connection refused", 65535}},
      {"refused with message not text", R"(44{"message":7})", RefusedPacket{"Connection refused", std::nullopt}},
      {"event", R"(42["sse:event",{"type":"agent-status"}])", EventPacket{nlohmann::json{{"type", "agent-status"}}}},
      {"event with extra elements", R"(42["sse:event",1,2])", EventPacket{1}},
      {"event after a namespace", R"(42/events,["sse:event",null])", EventPacket{nullptr}},
      {"event after an ack number", R"(4217["sse:event","x"])", EventPacket{"x"}},
      {"event name alone", R"(42["sse:event"])", OtherPacket{}},
      {"another event name", R"(42["other",{}])", OtherPacket{}},
      {"event array not JSON", R"(42["sse:event",)", OtherPacket{}},
      {"event without array", R"(42{"a":1})", OtherPacket{}},
      {"other first character", "9", OtherPacket{}},
      {"unknown message kind", "49", OtherPacket{}},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of the others.
    EXPECT_EQ(parse_packet(c.frame), c.expected) << c.name;
  }
}

// The frames are compared as text, so the order of the keys is part of what is checked, not just
// their values.
TEST(SocketIoPacket, ConnectPacketListsTypesThenResumeIdThenTicket) {
  // The adjacent literals join into one JSON array without spaces. Adding, removing or reordering
  // a subscribed type in the code has to be repeated here.
  const std::string types =
      R"(["agent-status","research-tool-call","research-tool-call-resolved","research-event",)"
      R"("notification:created","escalate","shell-approve","shell-approve-resolve","task-execution",)"
      R"("task-execution-lifecycle","roadmap-execution","agent-execution-status","execution:queue",)"
      R"("task:created","task:updated","task:status_changed","task:deleted","project:created",)"
      R"("project:updated","project:deleted"])";
  struct Case {
    // Absent and empty differ: without a value the lastEventId key is left out, while an empty
    // string is still sent as "".
    std::optional<std::string> resume_id;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, R"(40{"eventTypes":)" + types + R"(,"ticket":"t-1"})"},
      {"ev-9", R"(40{"eventTypes":)" + types + R"(,"lastEventId":"ev-9","ticket":"t-1"})"},
      {"", R"(40{"eventTypes":)" + types + R"(,"lastEventId":"","ticket":"t-1"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_packet("t-1", c.resume_id), c.expected);
}

}  // namespace
}  // namespace qb
