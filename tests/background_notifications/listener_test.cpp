#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "background_notifications/registry.hpp"
#include "background_notifications/socket_io.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scripted_service.hpp"

namespace qb {
namespace {

using test::ScriptedService;
using test::ScriptedSocket;

// Polls `done` for a generous while; the listener's first reconnect waits 4 s.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::vector<test::RecordingAppHandle::Sent> sent_named(test::RecordingAppHandle& app, const std::string& event) {
  std::vector<test::RecordingAppHandle::Sent> found;
  for (auto& sent : app.sent()) {
    if (sent.event == event) found.push_back(sent);
  }
  return found;
}

TEST(StreamListener, ForwardsHintsAndResumesAfterTheLastEventId) {
  std::atomic<int> sockets{0};
  ScriptedService service({.script = [&](ScriptedSocket& s) {
    s.send(R"(0{"pingInterval":25000,"pingTimeout":20000})");
    s.receive();
    s.send("40");
    if (++sockets == 1) {
      s.send(R"(42["sse:event",{"id":"e1","type":"task:updated","scope":{"projectId":"p1"},)"
             R"("data":{"projectId":"p0","sessionId":"s1","runId":7,"taskId":"t1"}}])");
      s.send(R"(42["sse:event",{"id":"e2","type":"service:log","data":{"line":"x"}}])");
      s.send(R"(42["sse:event",{"id":3,"data":{}}])");
      s.send("41");
      return;
    }
    s.receive();  // until the listener goes away
  }});
  test::RecordingAppHandle app;
  BackgroundNotificationState state;
  ASSERT_TRUE(state.sync(app, {{" prof ", service.endpoint(), "tok", std::string("Lab"), std::string(" team ")}}).ok());
  ASSERT_TRUE(eventually([&] { return service.received_frames().size() >= 2; }));
  ASSERT_TRUE(eventually([&] { return sent_named(app, "background-service-stream-reconnected").size() >= 2; }));
  state.shutdown();

  auto frames = service.received_frames();
  EXPECT_EQ(frames[0], connect_packet("tk-1", std::nullopt));
  EXPECT_EQ(frames[1], connect_packet("tk-2", std::string("e2")));

  auto reconnected = sent_named(app, "background-service-stream-reconnected");
  EXPECT_EQ(reconnected[0].payload, (nlohmann::json{{"profileId", "prof"}, {"teamId", "team"}}));
  auto hints = sent_named(app, "background-service-event-hint");
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].window, "");
  EXPECT_EQ(hints[0].payload, (nlohmann::json{{"profileId", "prof"},
                                               {"teamId", "team"},
                                               {"eventId", "e1"},
                                               {"eventType", "task:updated"},
                                               {"projectId", "p1"},
                                               {"sessionId", "s1"},
                                               {"runId", nullptr},
                                               {"taskId", "t1"},
                                               {"targetType", nullptr},
                                               {"targetId", nullptr}}));
  EXPECT_EQ(hints[0].text,
            R"({"profileId":"prof","teamId":"team","eventId":"e1","eventType":"task:updated","projectId":"p1",)"
            R"("sessionId":"s1","runId":null,"taskId":"t1","targetType":null,"targetId":null})");
}

TEST(StreamListener, AbortClosesTheSocketWithoutSendingAnything) {
  std::atomic<bool> closed{false};
  ScriptedService service({.script = [&](ScriptedSocket& s) {
    s.send("0{}");
    s.receive();
    s.send("40");
    auto after = s.receive();
    closed = !after.has_value();
  }});
  test::RecordingAppHandle app;
  BackgroundNotificationState state;
  ASSERT_TRUE(state.sync(app, {{"prof", service.endpoint(), "tok", std::nullopt, std::nullopt}}).ok());
  ASSERT_TRUE(eventually([&] { return !sent_named(app, "background-service-stream-reconnected").empty(); }));
  ASSERT_TRUE(state.sync(app, {}).ok());
  EXPECT_TRUE(eventually([&] { return closed.load(); }));
  EXPECT_EQ(service.received_frames().size(), 1u);  // only the connect packet
}

}  // namespace
}  // namespace qb
