/*
 * Checks the rules that turn a list of service contexts into running streams: cleaning or refusing
 * the list, planning what to stop and start, applying the plan through the shared state, and
 * picking a hint out of an event. The planning and hint tests call free functions on plain values.
 * The state tests sync a whole list at a time and compare listener pointers before and after, so
 * an unchanged pointer shows that the stream was not restarted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "background_notifications/registry.hpp"
#include "support/recording_app_handle.hpp"

namespace qb {
namespace {

// The team comes before the name here, but the struct takes the name first, so the last two
// arguments swap places on the way in.
ServiceStreamContext context(std::string profile, std::string endpoint = "http://127.0.0.1:9",
                             std::string token = "tok", std::optional<std::string> team = std::nullopt,
                             std::optional<std::string> name = std::nullopt) {
  return {std::move(profile), std::move(endpoint), std::move(token), std::move(name), std::move(team)};
}

struct RefusalCase {
  const char* name;
  std::vector<ServiceStreamContext> contexts;
  const char* error;
};

// In the conflict case "p" and " p " become one key after trimming, and the tokens "a" and "b"
// then disagree. The last case is bad in both contexts, and the first is bad twice, so the
// expected profile error fixes the order: context by context, with the profile checked before the
// endpoint.
TEST(StreamContexts, RefuseTheWholeListAtTheFirstBadContext) {
  const RefusalCase cases[] = {
      {"blank profile", {context("p"), context("  ")}, "A service profile ID is required for background notifications"},
      {"bad endpoint", {context("p", "nope")}, "The service endpoint is invalid"},
      {"credentials", {context("p", "http://u:x@h")}, "The service endpoint must be an HTTP(S) URL without credentials"},
      {"query", {context("p", "http://h/?x")}, "The service endpoint must not include a query or fragment"},
      {"blank token", {context("p", "http://h", " \t")}, "An authenticated service session is required"},
      {"conflict", {context("p", "http://h", "a"), context(" p ", "http://h", "b")},
       "Conflicting background stream contexts were provided for one service profile and team"},
      {"first failure wins", {context("", "nope"), context("p", "http://h", "")},
       "A service profile ID is required for background notifications"},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_contexts(c.contexts);
    ASSERT_FALSE(normalized.ok()) << c.name;
    EXPECT_EQ(normalized.error(), c.error) << c.name;
  }
}

// The first two contexts share profile p1 once trimmed, and a team of only spaces counts as no
// team, so they fold into one. The third has team t1 and therefore its own key, which is why its
// different token is no conflict.
TEST(StreamContexts, TrimIdsAndFoldDuplicatesIntoTheFirst) {
  auto normalized = normalize_contexts({
      context(" p1 ", "http://h", " tok ", std::string("  "), std::string("First")),
      context("p1", "http://h", " tok ", std::nullopt, std::string("Second")),
      context("p1", "http://h", "tok", std::string(" t1 ")),
  });
  ASSERT_TRUE(normalized.ok()) << normalized.error();
  ASSERT_EQ(normalized->size(), 2u);
  EXPECT_EQ((*normalized)[0].profile_id, "p1");
  EXPECT_EQ((*normalized)[0].team_id, std::nullopt);
  // A token is checked for being blank but otherwise kept exactly as given, spaces included.
  EXPECT_EQ((*normalized)[0].token, " tok ");
  EXPECT_EQ((*normalized)[0].name, "First");
  EXPECT_EQ((*normalized)[1].team_id, "t1");
}

TEST(StreamReconciliation, OnlyEndpointAndTokenRestartAStream) {
  StreamRegistry running;
  // Planning compares contexts only, so a null listener is enough here.
  for (auto c : {context("same"), context("renamed"), context("new-token"), context("moved"), context("gone")}) {
    running[key_of(c)] = StreamEntry{c, nullptr};
  }
  // A changed token or endpoint puts a stream in both lists, since a restart is a stop plus a
  // start. "same" and "renamed" must appear in neither.
  auto plan = plan_reconciliation(running, {
                                               context("same"),
                                               context("renamed", "http://127.0.0.1:9", "tok", std::nullopt, "New"),
                                               context("new-token", "http://127.0.0.1:9", "tok2"),
                                               context("moved", "http://127.0.0.1:10"),
                                               context("added"),
                                           });
  std::vector<std::string> stopped, started;
  for (const auto& key : plan.stop) stopped.push_back(key.profile_id);
  for (const auto& c : plan.start) started.push_back(c.profile_id);
  // Only the stop list is sorted, so its order is left open. The start list must follow the order
  // of the requested contexts.
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (std::vector<std::string>{"gone", "moved", "new-token"}));
  EXPECT_EQ(started, (std::vector<std::string>{"new-token", "moved", "added"}));
}

TEST(StreamRegistryState, FailedSyncLeavesRunningStreamsAlone) {
  test::RecordingAppHandle app;
  BackgroundNotificationState state;
  ASSERT_TRUE(state.sync(app, {context(" p1 "), context("p2", "http://127.0.0.1:9", "tok", std::string("t"))}).ok());
  // The raw pointers serve only as identities to compare. They keep no listener alive and must not
  // be dereferenced after a later sync.
  auto listeners = [&] {
    std::map<ServiceContextKey, ListenerControl*> found;
    auto streams = state.streams().lock();
    for (auto& [key, entry] : *streams) found[key] = entry.listener.get();
    return found;
  };
  const auto before = listeners();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before.count(ServiceContextKey{"p1", std::nullopt}));
  EXPECT_TRUE(before.count(ServiceContextKey{"p2", std::string("t")}));

  // Both contexts name p1 without a team but carry different tokens. The refusal must come before
  // any change, so even p2, absent from this list, keeps running.
  auto refused = state.sync(app, {context("p1", "http://127.0.0.1:9", "other"), context("p1")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(listeners(), before);

  // A new name and a team that trims back to "t" leave key, endpoint and token equal, so both
  // listeners stay.
  ASSERT_TRUE(state.sync(app, {context("p1", "http://127.0.0.1:9", "tok", std::nullopt, "Renamed"),
                               context("p2", "http://127.0.0.1:9", "tok", std::string(" t "))})
                  .ok());
  EXPECT_EQ(listeners(), before);

  // An empty list is valid and stops every stream.
  ASSERT_TRUE(state.sync(app, {}).ok());
  EXPECT_TRUE(listeners().empty());
  state.shutdown();
}

TEST(StreamRegistryState, ShutdownAbortsEveryListener) {
  test::RecordingAppHandle app;
  BackgroundNotificationState state;
  ASSERT_TRUE(state.sync(app, {context("a"), context("b")}).ok());
  // Shared ownership keeps the controls readable after shutdown() has emptied the registry.
  std::vector<std::shared_ptr<ListenerControl>> controls;
  {
    // The lock ends with this block, before shutdown() has to empty the same map.
    auto streams = state.streams().lock();
    for (auto& [key, entry] : *streams) controls.push_back(entry.listener);
  }
  state.shutdown();
  EXPECT_TRUE(state.streams().lock()->empty());
  for (const auto& control : controls) EXPECT_TRUE(control->aborted());
}

struct HintCase {
  const char* name;
  nlohmann::json payload;
  std::optional<std::string> expected;
};

// Data is consulted only when scope holds no string under the key, so the number 3 in scope gives
// way to "b". An empty string counts as found and comes back as "", while null counts as missing.
TEST(EventHints, PreferScopeOverData) {
  const HintCase cases[] = {
      {"scope", {{"scope", {{"sessionId", "a"}}}, {"data", {{"sessionId", "b"}}}}, "a"},
      {"data when scope lacks it", {{"scope", {{"other", 1}}}, {"data", {{"sessionId", "b"}}}}, "b"},
      {"data when scope value is no text", {{"scope", {{"sessionId", 3}}}, {"data", {{"sessionId", "b"}}}}, "b"},
      {"neither", {{"data", {{"sessionId", nullptr}}}}, std::nullopt},
      {"scope not an object", {{"scope", "x"}, {"data", {{"sessionId", ""}}}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(event_hint(c.payload, "sessionId"), c.expected) << c.name;
}

}  // namespace
}  // namespace qb
