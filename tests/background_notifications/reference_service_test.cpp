// The event streams against the project's own reference service.

#include <gtest/gtest.h>

#include <thread>

#include "background_notifications/registry.hpp"
#include "support/recording_app_handle.hpp"
#include "support/reference_service.hpp"

namespace qb {
namespace {

// Polls for about 20 s at most (400 times 50 ms), since the streams run in the background. The
// last call catches a condition that came true during the final sleep.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Keeps the order in which the events were sent to the app, so index 0 is the earliest of that
// name.
std::vector<nlohmann::json> payloads(test::RecordingAppHandle& app, const std::string& event) {
  std::vector<nlohmann::json> found;
  for (auto& sent : app.sent()) {
    if (sent.event == event) found.push_back(sent.payload);
  }
  return found;
}

TEST(ReferenceServiceStream, HintsArriveAndTheNextConnectionResumesAfterTheLastEvent) {
  test::ReferenceService service;
  const auto token = service.fixture("session", {{"action", "issue"}})["token"].get<std::string>();
  test::RecordingAppHandle app;
  BackgroundNotificationState state;
  ASSERT_TRUE(state.sync(app, {{"prof", service.endpoint(), token, std::string("Demo"), std::string("team-demo")}}).ok());
  // The event is also sent for the very first connection, so a count of 1 means connected, not
  // reconnected. Emitting before this point could miss the stream.
  ASSERT_TRUE(eventually([&] { return payloads(app, "background-service-stream-reconnected").size() == 1; }));

  auto first = service.fixture("emit", {{"type", "agent-status"}, {"data", {{"status", "idle"}, {"sessionId", "s1"}}}});
  // Not one of the subscribed types: the service does not deliver it.
  service.fixture("emit", {{"type", "service:log"}, {"data", {{"line", "x"}}}});
  ASSERT_TRUE(eventually([&] { return payloads(app, "background-service-event-hint").size() == 1; }));
  // The hint carries the id and type of the event along with the session it concerns and the team
  // of the profile.
  auto hint = payloads(app, "background-service-event-hint")[0];
  EXPECT_EQ(hint["eventId"], first["id"]);
  EXPECT_EQ(hint["eventType"], "agent-status");
  EXPECT_EQ(hint["sessionId"], "s1");
  EXPECT_EQ(hint["teamId"], "team-demo");

  // One dropped socket confirms that the stream held exactly one connection.
  EXPECT_EQ(service.fixture("drop-sockets", nlohmann::json::object())["dropped"], 1);
  ASSERT_TRUE(eventually([&] { return payloads(app, "background-service-stream-reconnected").size() == 2; }));
  auto sockets = service.fixture_get("sockets")["sockets"];
  ASSERT_EQ(sockets.size(), 1u);
  // The new connection has to name the last event it received, so that the service can continue
  // after it.
  EXPECT_EQ(sockets[0]["auth"]["lastEventId"], first["id"]);
  // The service masks the ticket in its own listing; this shows that one was presented.
  EXPECT_EQ(sockets[0]["auth"]["ticket"], "***");
  // Still one hint after the reconnect: resuming must not deliver the event a second time.
  EXPECT_EQ(payloads(app, "background-service-event-hint").size(), 1u);

  state.shutdown();
  // The service may notice the closed socket a little later, so the empty list is waited for.
  EXPECT_TRUE(eventually([&] { return service.fixture_get("sockets")["sockets"].empty(); }));
}

TEST(ReferenceServiceStream, RefusedTicketIsRetriedWithAFreshRequest) {
  test::ReferenceService service;
  const auto token = service.fixture("session", {{"action", "issue"}})["token"].get<std::string>();
  // A count of 1 refuses just the first ticket request, and the second one succeeds.
  service.fixture("fail", {{"status", 401}, {"path", "/api/v1/auth/websocket-ticket"}, {"count", 1}});
  test::RecordingAppHandle app;
  BackgroundNotificationState state;
  // This profile has no display name, which must not keep its stream from starting.
  ASSERT_TRUE(state.sync(app, {{"prof", service.endpoint(), token, std::nullopt, std::string("team-demo")}}).ok());
  ASSERT_TRUE(eventually([&] { return payloads(app, "background-service-stream-reconnected").size() == 1; }));
  state.shutdown();

  std::vector<int> ticket_statuses;
  nlohmann::json requests;
  // The result is not checked here because the comparison of the statuses below fails with a
  // clearer message when a request is lacking.
  eventually([&] {
    // Each poll reads the full request list again, so statuses from the round before must go or
    // they would be counted twice.
    ticket_statuses.clear();
    requests = service.fixture_get("requests");
    for (const auto& request : requests["requests"]) {
      if (request["path"] == "/api/v1/auth/websocket-ticket") ticket_statuses.push_back(request["status"].get<int>());
    }
    return ticket_statuses.size() >= 2;
  });
  // The session token must not appear anywhere in the recorded requests.
  EXPECT_EQ(requests.dump().find(token), std::string::npos);
  // Exactly two requests: the refused one and a new one, with no further ticket fetched once the
  // stream is up.
  EXPECT_EQ(ticket_statuses, (std::vector<int>{401, 200})) << requests.dump();
}

}  // namespace
}  // namespace qb
