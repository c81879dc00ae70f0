// Event streams against the project's reference service: resuming across dropped connections,
// heartbeats, and how changes to the list of signed-in services reach the running streams. No
// secret may reach the log or the windows on the way.

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "background_notifications/registry.hpp"
#include "support/log_capture.hpp"
#include "support/reference_service.hpp"
#include "support/registry_app_handle.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;

// Sent on the first connection of a stream as well, so the counts in these tests start at 1, and n
// drops lead to n + 1.
constexpr const char* kReconnected = "background-service-stream-reconnected";
constexpr const char* kHint = "background-service-event-hint";

// The last check after the deadline catches a condition that came true during the final sleep.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Each test gets its own service, app and signed-in session. The check for leaked secrets sits in
// TearDown, so a new test gets it for free as long as it takes its tokens from issue().
class ReferenceStreams : public testing::Test {
 protected:
  // The token goes into the stream context; the session id is what the service lists for a socket,
  // and so tells which sign-in a connection belongs to.
  struct SignedIn {
    std::string token;
    std::string session;
  };

  void SetUp() override { first_ = issue(); }

  void TearDown() override {
    // The streams are shut down before the log and the sent payloads are searched, so the search
    // also covers what is written while they stop.
    state_.shutdown();
    std::string windows;
    for (const auto& sent : app_.sent()) windows += sent.payload.dump() + "\n";
    EXPECT_EQ(test::secrets_found(log_.text(), tokens_), std::vector<std::string>{});
    EXPECT_EQ(test::secrets_found(windows, tokens_), std::vector<std::string>{});
  }

  SignedIn issue() {
    auto answer = service_.fixture("session", {{"action", "issue"}});
    SignedIn signed_in{answer["token"].get<std::string>(), answer["sessionId"].get<std::string>()};
    // A token that is not recorded here would not be looked for in TearDown.
    tokens_.push_back(signed_in.token);
    return signed_in;
  }

  ServiceStreamContext context(const std::string& profile, const std::string& token,
                               std::optional<std::string> name = std::nullopt) {
    return {profile, service_.endpoint(), token, std::move(name), std::string("team-demo")};
  }

  nlohmann::json sockets() { return service_.fixture_get("sockets")["sockets"]; }

  // The service's socket of one session, or null.
  nlohmann::json socket_of(const std::string& session) {
    for (const auto& socket : sockets()) {
      if (socket["sessionId"] == session) return socket;
    }
    // Callers test for null before they use the socket, and null is also how a closed connection
    // is recognised.
    return nullptr;
  }

  // Counts per profile, because the streams of several profiles report to the same app.
  std::size_t reconnects(const std::string& profile) {
    std::size_t count = 0;
    for (const auto& hint : app_.payloads(kReconnected)) count += hint["profileId"] == profile ? 1 : 0;
    return count;
  }

  std::size_t hint_count() { return app_.payloads(kHint).size(); }

  // Returns the id that the service gave the event, which comes back as eventId in the hint.
  std::string emit(const std::string& type = "task:updated", nlohmann::json data = nlohmann::json::object()) {
    return service_.fixture("emit", {{"type", type}, {"data", std::move(data)}})["id"].get<std::string>();
  }

  test::LogCapture log_;
  test::ReferenceService service_;
  test::RegistryAppHandle app_;
  // Declared after the app, the service and the log, so it is destroyed before them; the streams
  // it runs use them.
  BackgroundNotificationState state_;
  SignedIn first_;
  std::vector<std::string> tokens_;
};

// The total is 250 events up front plus three rounds of 125 during the loss and 125 after it, 1000
// in all.
TEST_F(ReferenceStreams, ThousandEventsAcrossThreeDropsArriveOnceInOrderAndEachReconnectResumes) {
  ASSERT_TRUE(state_.sync(app_, {context("prof", first_.token)}).ok());
  ASSERT_TRUE(eventually([&] { return reconnects("prof") == 1; }));

  std::vector<std::string> emitted;
  auto emit_batch = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // The task ids run from t0 to t999, since the size is read before the new id is added.
      emitted.push_back(emit("task:updated", {{"taskId", fmt::format("t{}", emitted.size())}}));
    }
  };
  emit_batch(250);
  for (std::size_t drop = 1; drop <= 3; ++drop) {
    // Dropped while the last events may still be on their way; those sent meanwhile are replayed.
    ASSERT_EQ(service_.fixture("drop-sockets", nlohmann::json::object())["dropped"], 1) << "drop " << drop;
    emit_batch(125);
    // The first connection counts too, so after drop 1 the total must be 2.
    ASSERT_TRUE(eventually([&] { return reconnects("prof") == drop + 1; }, 60s)) << "drop " << drop;

    std::optional<std::string> last_before;
    std::size_t seen = 0;
    for (const auto& sent : app_.sent()) {
      // Walks the sent events in order and stops at the reconnect that belongs to this drop. Hints
      // after it came over the new connection and must not count as the last one before the loss.
      if (sent.event == kReconnected && ++seen == drop + 1) break;
      if (sent.event == kHint) last_before = sent.payload["eventId"].get<std::string>();
    }
    auto now = sockets();
    ASSERT_EQ(now.size(), 1u);
    ASSERT_TRUE(last_before.has_value());
    // Compared with what actually arrived, not with what was emitted, because the drop may have
    // overtaken some events.
    EXPECT_EQ(now[0]["auth"]["lastEventId"], *last_before) << "drop " << drop;
    emit_batch(125);
  }
  ASSERT_EQ(emitted.size(), 1000u);
  // At least 1000 rather than exactly 1000, so that duplicates reach the comparison below instead
  // of running into the time limit.
  ASSERT_TRUE(eventually([&] { return hint_count() >= 1000; }));
  std::this_thread::sleep_for(200ms);  // a duplicate would land right behind the last one

  std::vector<std::string> received;
  for (const auto& hint : app_.payloads(kHint)) received.push_back(hint["eventId"].get<std::string>());
  // One comparison covers loss, duplicates and order.
  EXPECT_EQ(received, emitted);
}

TEST_F(ReferenceStreams, ShortHeartbeatsKeepOneConnectionUpForManyIntervals) {
  // Set before the stream starts, because the client learns the heartbeat values from the open
  // packet of its connection.
  service_.fixture("ping", {{"intervalMs", 250}, {"timeoutMs", 1000}});
  ASSERT_TRUE(state_.sync(app_, {context("prof", first_.token)}).ok());
  ASSERT_TRUE(eventually([&] { return reconnects("prof") == 1; }));
  const auto socket = sockets().at(0)["id"];

  // Twenty heartbeats: the service closes a socket whose ping stays unanswered for 1 s, and the
  // client gives up on a stream that is silent for 1.25 s.
  std::this_thread::sleep_for(5s);
  auto now = sockets();
  ASSERT_EQ(now.size(), 1u);
  // The same socket id means that the connection was never replaced, and the count below confirms
  // it from the client's side.
  EXPECT_EQ(now[0]["id"], socket);
  EXPECT_EQ(reconnects("prof"), 1u);

  // A connection that is merely open is not enough: an event must still come through.
  const auto id = emit();
  ASSERT_TRUE(eventually([&] { return hint_count() == 1; }));
  EXPECT_EQ(app_.payloads(kHint)[0]["eventId"], id);
}

TEST_F(ReferenceStreams, OnlyAChangedEndpointOrTokenRestartsAStream) {
  const auto b = issue();
  const auto a2 = issue();
  // Every stream asked for hints a fresh event: all of them are connected right now.
  auto settle = [&](std::size_t streams) {
    const auto before = hint_count();
    emit();
    return eventually([&] { return hint_count() == before + streams; });
  };
  // Polled because the service may list the old socket for a moment after the client has let go of
  // it.
  auto gone = [&](const std::string& session) { return eventually([&] { return socket_of(session).is_null(); }); };

  ASSERT_TRUE(state_.sync(app_, {context("a", first_.token, "Lab")}).ok());
  ASSERT_TRUE(eventually([&] { return reconnects("a") == 1; }));
  ASSERT_TRUE(settle(1));
  // This id is the reference for the next steps: as long as it stays the same, the stream was not
  // restarted.
  const auto a_first = socket_of(first_.session);
  ASSERT_FALSE(a_first.is_null());

  ASSERT_TRUE(state_.sync(app_, {context("a", first_.token, "Lab")}).ok());
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(socket_of(first_.session)["id"], a_first["id"]) << "the same list again";

  ASSERT_TRUE(state_.sync(app_, {context("a", first_.token, "Lab at home")}).ok());
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(socket_of(first_.session)["id"], a_first["id"]) << "only the name changed";
  // A second stream beside the old one would show here as an extra socket.
  EXPECT_EQ(sockets().size(), 1u);

  ASSERT_TRUE(state_.sync(app_, {context("a", first_.token, "Lab"), context("b", b.token)}).ok());
  ASSERT_TRUE(eventually([&] { return reconnects("b") == 1; }));
  ASSERT_TRUE(settle(2));
  // Adding "b" must leave the connection of "a" untouched.
  EXPECT_EQ(socket_of(first_.session)["id"], a_first["id"]) << "a profile added";
  const auto b_first = socket_of(b.session);
  ASSERT_FALSE(b_first.is_null());

  // A new token: the stream of "a" starts afresh, without the event id it had reached.
  ASSERT_TRUE(state_.sync(app_, {context("a", a2.token, "Lab"), context("b", b.token)}).ok());
  // The new connection and the end of the old one are waited for separately, since either may come
  // first.
  ASSERT_TRUE(eventually([&] { return reconnects("a") == 2; }));
  ASSERT_TRUE(gone(first_.session));
  ASSERT_TRUE(settle(2));
  const auto a_renewed = socket_of(a2.session);
  ASSERT_FALSE(a_renewed.is_null());
  // The reached event id belongs to the old stream, and a changed token must not carry it over.
  EXPECT_FALSE(a_renewed["auth"].contains("lastEventId")) << a_renewed.dump();
  EXPECT_EQ(socket_of(b.session)["id"], b_first["id"]);

  // Another spelling of the same service is another endpoint: "b" restarts, "a" stays.
  auto moved = context("b", b.token);
  // Only the text of the endpoint changes; the requests still reach the same service.
  moved.endpoint += "/api/v1";
  ASSERT_TRUE(state_.sync(app_, {context("a", a2.token, "Lab"), moved}).ok());
  ASSERT_TRUE(eventually([&] { return reconnects("b") == 2; }));
  ASSERT_TRUE(settle(2));
  EXPECT_EQ(socket_of(a2.session)["id"], a_renewed["id"]);
  const auto b_moved = socket_of(b.session);
  ASSERT_FALSE(b_moved.is_null());
  // Both connections of "b" belong to the same session, so only the socket id can tell the new one
  // from the old.
  EXPECT_NE(b_moved["id"], b_first["id"]);
  EXPECT_FALSE(b_moved["auth"].contains("lastEventId")) << b_moved.dump();

  ASSERT_TRUE(state_.sync(app_, {moved}).ok());
  ASSERT_TRUE(gone(a2.session)) << "a profile removed";
  ASSERT_TRUE(settle(1));
  // Removing "a" must not disturb "b".
  EXPECT_EQ(socket_of(b.session)["id"], b_moved["id"]);

  // An empty list ends the remaining stream without calling shutdown.
  ASSERT_TRUE(state_.sync(app_, {}).ok());
  EXPECT_TRUE(eventually([&] { return sockets().empty(); })) << "the empty list";
  // Each profile connected twice: once at its start and once for its changed token or endpoint.
  // The other syncs caused no further connection.
  EXPECT_EQ(reconnects("a"), 2u);
  EXPECT_EQ(reconnects("b"), 2u);
}

}  // namespace
}  // namespace qb
