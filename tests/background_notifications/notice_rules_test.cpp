/*
 * Checks how a service event becomes a desktop notice and how that notice is then delivered. Table
 * tests pass JSON payloads to notice_for_event and compare the category, texts, view ids and
 * navigation that come back. A second table passes notices to decide_delivery with preferences, a
 * view path and the focus state, and compares the sound and the banner, which are decided
 * separately. The last test goes through the setters for the stored view path and preferences,
 * which keep their values between calls, so it puts the defaults back before it ends.
 */
#include <gtest/gtest.h>

#include "background_notifications/notification.hpp"

namespace qb {
namespace {

using nlohmann::json;

// The defaults describe an event that yields no notice, so such a row gives just a name, a payload
// and false. A row that expects a notice spells out its fields up to the last one that differs
// from the default.
struct RuleCase {
  const char* name;
  json payload;
  bool notice;
  Category category = Category::Decisions;
  const char* title = "";
  const char* body = "";
  std::vector<std::string> view_ids = {};
  json navigation = nullptr;  // null: none
};

// Wraps the inner notification the way the service sends it, under data.notification. The inner
// "type" (error, escalation, info) is therefore a different field from the outer event type.
json created(json notification) { return {{"type", "notification:created"}, {"data", {{"notification", notification}}}}; }

// Rows with broken input matter as much as the good ones: a missing type, a type that is a number,
// or a payload that is an array must give no notice rather than throw.
TEST(NotificationRules, TurnServiceEventsIntoNotices) {
  // The profile id is not in the payload; it comes from the second argument of notice_for_event.
  // An empty projectId in the event and a missing one both end up as null here.
  const json nav_s1 = {{"sessionId", "s1"}, {"projectId", nullptr}, {"profileId", "prof"}};
  const json nav_s1_p1 = {{"sessionId", "s1"}, {"projectId", "p1"}, {"profileId", "prof"}};
  // In the first row runId "r1" and sessionId "s1" become view ids, while the empty roadmapRunId
  // and the numeric taskId 7 are dropped. Blank text counts as missing but other text is not
  // trimmed: "   " falls back to "Something failed", yet " Run failed " keeps its spaces. Likewise
  // a tool call with title " " and name "search " gives "search : waiting for your decision." An
  // error stays in Ended even when its kind is a budget one, so the type is looked at before the
  // kind.
  const RuleCase cases[] = {
      {"error with title and message",
       created({{"type", "error"}, {"title", " Run failed "}, {"message", "Disk full"},
                {"data", {{"runId", "r1"}, {"roadmapRunId", ""}, {"sessionId", "s1"}, {"taskId", 7}}}}),
       true, Category::Ended, " Run failed ", "Disk full", {"r1", "s1"}, nav_s1},
      {"error with blank title", created({{"type", "error"}, {"title", "   "}}), true, Category::Ended,
       "Something failed"},
      {"escalation with empty project", created({{"type", "escalation"}, {"data", {{"sessionId", "s1"}, {"projectId", ""}}}}),
       true, Category::Decisions, "Something needs your decision", "", {"s1"}, nav_s1},
      {"escalation with project", created({{"type", "escalation"}, {"data", {{"sessionId", "s1"}, {"projectId", "p1"}}}}),
       true, Category::Decisions, "Something needs your decision", "", {"s1"}, nav_s1_p1},
      {"error wins over kind", created({{"type", "error"}, {"data", {{"kind", "research_auto_budget"}}}}), true,
       Category::Ended, "Something failed"},
      {"run ended", created({{"type", "info"}, {"message", 5}, {"data", {{"kind", "run_ended"}}}}), true, Category::Ended,
       "Quorbital"},
      {"research budget", created({{"type", "warning"}, {"data", {{"kind", "research_auto_budget"}}}}), true,
       Category::Budget, "A budget is almost spent"},
      {"task budget", created({{"type", "warning"}, {"title", "Budget"}, {"data", {{"kind", "task_execution_budget"}}}}),
       true, Category::Budget, "Budget"},
      {"other kind", created({{"type", "info"}, {"data", {{"kind", "something"}}}}), false},
      {"notification type missing", created({{"title", "x"}}), false},
      {"notification type not text", created({{"type", 3}}), false},
      {"tool call without title or args", {{"type", "research-tool-call"}, {"data", json::object()}}, true,
       Category::Decisions, "A thread", "Waiting for your decision."},
      {"tool call with session title and name",
       {{"type", "research-tool-call"},
        {"data", {{"sessionTitle", "Paper"}, {"sessionId", "s1"}, {"args", {{"title", " "}, {"name", "search "}}}}}},
       true, Category::Decisions, "Paper", "search : waiting for your decision.", {"s1"}, nav_s1},
      {"tool call with proposal name only",
       {{"type", "research-tool-call"}, {"data", {{"args", {{"title", 1}, {"proposalName", "Plan B"}}}}}}, true,
       Category::Decisions, "A thread", "Plan B: waiting for your decision."},
      {"tool call with non-object data", {{"type", "research-tool-call"}, {"data", "x"}}, true, Category::Decisions,
       "A thread", "Waiting for your decision."},
      {"agent failed", {{"type", "agent-status"}, {"data", {{"status", "execution_fail"}, {"sessionId", "s1"}}}}, true,
       Category::Ended, "Quorbital", "An agent response failed. Open Quorbital for details.", {"s1"}, nav_s1},
      {"agent cancelled", {{"type", "agent-status"}, {"data", {{"status", "cancelled"}}}}, true, Category::Ended,
       "Quorbital", "Agent work was stopped."},
      {"agent executed", {{"type", "agent-status"}, {"data", {{"status", "executed"}}}}, true, Category::Ended,
       "Quorbital", "Your agent response is ready."},
      {"agent still working", {{"type", "agent-status"}, {"data", {{"status", "execution"}}}}, false},
      {"agent idle", {{"type", "agent-status"}, {"data", {{"status", "idle"}}}}, false},
      {"other event type", {{"type", "task:created"}, {"data", json::object()}}, false},
      {"type not text", {{"type", 1}}, false},
      {"payload not an object", json::array({1, 2}), false},
  };
  for (const auto& c : cases) {
    auto notice = notice_for_event(c.payload, "prof");
    // A mismatch here ends the whole test, because the checks below read through the optional. The
    // case name in the message tells which row stopped it.
    ASSERT_EQ(notice.has_value(), c.notice) << c.name;
    // Reached without a notice only when none was expected, so there is nothing more to compare.
    if (!notice) continue;
    EXPECT_EQ(notice->notice.category, c.category) << c.name;
    EXPECT_EQ(notice->notice.title, c.title) << c.name;
    EXPECT_EQ(notice->notice.body, c.body) << c.name;
    EXPECT_EQ(notice->notice.view_ids, c.view_ids) << c.name;
    // Without a session id in the event there is no place to open, and navigation has to be absent
    // rather than an object full of nulls.
    if (c.navigation.is_null()) {
      EXPECT_FALSE(notice->navigation.has_value()) << c.name;
    } else {
      // Must be an ASSERT: the next line dereferences the optional.
      ASSERT_TRUE(notice->navigation.has_value()) << c.name;
      EXPECT_EQ(*notice->navigation, c.navigation) << c.name;
    }
  }
}

TEST(NotificationRules, OutageNoticeNamesTheService) {
  auto notice = service_down_notice("Lab");
  EXPECT_EQ(notice.title, "Lab is not answering");
  EXPECT_EQ(notice.body, "Work on it waits until it is back. Quorbital reconnects on its own.");
  EXPECT_EQ(notice.category, Category::ServiceDown);
  // With no view ids, no open page can count as already showing the outage, so its banner is not
  // held back for a focused window.
  EXPECT_TRUE(notice.view_ids.empty());
}

// An empty sound means silence. It is independent of the banner flag: a row can expect a sound
// without a banner, or a banner without a sound.
struct DeliveryCase {
  const char* name;
  Category category;
  NotificationPreferences preferences;
  std::string view_path;
  bool focused;
  std::optional<AlertSound> sound;
  bool banner;
};

// Starts from the default preferences, so a row shows just the switches it changes. The parameter
// is a plain function pointer, which means the lambdas passed in cannot capture anything.
NotificationPreferences with(void (*change)(NotificationPreferences&)) {
  NotificationPreferences preferences;
  change(preferences);
  return preferences;
}

// The switch of a category outranks the rest: with ended off and sound_ended on, neither sound nor
// banner comes. Ended has its own sound switch, off by default, while the other three categories
// follow sound_needs_you. Turning system off, or looking at the subject in a focused window,
// removes the banner and leaves the sound.
TEST(NotificationDelivery, DecidesSoundAndBanner) {
  const NotificationPreferences defaults;
  const DeliveryCase cases[] = {
      {"decision with defaults", Category::Decisions, defaults, "", false, AlertSound::NeedsYou, true},
      {"ended with defaults is silent", Category::Ended, defaults, "", false, std::nullopt, true},
      {"ended with its sound on", Category::Ended, with([](auto& p) { p.sound_ended = true; }), "", false,
       AlertSound::Ended, true},
      {"budget", Category::Budget, defaults, "", false, AlertSound::NeedsYou, true},
      {"service down", Category::ServiceDown, defaults, "", false, AlertSound::NeedsYou, true},
      {"needs-you sound off", Category::Decisions, with([](auto& p) { p.sound_needs_you = false; }), "", false,
       std::nullopt, true},
      {"decisions off", Category::Decisions, with([](auto& p) { p.decisions = false; }), "", false, std::nullopt, false},
      {"ended off", Category::Ended, with([](auto& p) { p.ended = false; p.sound_ended = true; }), "", false,
       std::nullopt, false},
      {"budget off", Category::Budget, with([](auto& p) { p.budget = false; }), "", false, std::nullopt, false},
      {"service down off", Category::ServiceDown, with([](auto& p) { p.service_down = false; }), "", false,
       std::nullopt, false},
      {"system off still sounds", Category::Decisions, with([](auto& p) { p.system = false; }), "", false,
       AlertSound::NeedsYou, false},
      {"looking at it while focused", Category::Decisions, defaults, "/projects/p1/threads/s1", true,
       AlertSound::NeedsYou, false},
      {"looking at it unfocused", Category::Decisions, defaults, "/projects/p1/threads/s1", false, AlertSound::NeedsYou,
       true},
      {"focused elsewhere", Category::Decisions, defaults, "/projects/p1/threads/s2", true, AlertSound::NeedsYou, true},
      {"looking allowed", Category::Decisions, with([](auto& p) { p.not_while_looking = false; }),
       "/projects/p1/threads/s1", true, AlertSound::NeedsYou, true},
  };
  for (const auto& c : cases) {
    // Each row uses the same view id, so a path ending in s1 shows the subject of the notice and
    // one ending in s2 does not.
    Notice notice{"t", "b", {"s1"}, c.category};
    auto decision = decide_delivery(notice, NotificationView{c.view_path, c.preferences}, c.focused);
    EXPECT_EQ(decision.sound, c.sound) << c.name;
    EXPECT_EQ(decision.banner, c.banner) << c.name;
  }
}

TEST(NotificationDelivery, ViewIdMatchesAnywhereInThePath) {
  // One matching id is enough: the first path below contains only s1, the second only run-7.
  Notice notice{"t", "b", {"run-7", "s1"}, Category::Ended};
  // The empty braces are default preferences, under which a focused window showing the subject
  // suppresses the banner. The id is found although a query string follows it.
  EXPECT_FALSE(decide_delivery(notice, {"/threads/s1?tab=x", {}}, true).banner);
  // Here the id stands inside the query string itself, which counts as well.
  EXPECT_FALSE(decide_delivery(notice, {"/runs?id=run-7", {}}, true).banner);
  // run-8 shares a beginning with run-7 but is no match, so the banner stays.
  EXPECT_TRUE(decide_delivery(notice, {"/runs/run-8", {}}, true).banner);
  // An empty id list must match no path, not every path.
  Notice without_ids{"t", "b", {}, Category::ServiceDown};
  EXPECT_TRUE(decide_delivery(without_ids, {"/anything", {}}, true).banner);
}

TEST(NotificationView, PreferencesAndPathAreReplacedWhole) {
  set_notification_view_path("/threads/a");
  // The two fields are moved away from their defaults in opposite directions, so that the reset
  // further down shows in both.
  NotificationPreferences preferences;
  preferences.sound_ended = true;
  preferences.budget = false;
  set_notification_preferences(preferences);
  auto view = current_notification_view();
  // The path was set before the preferences and must survive that call: each setter replaces its
  // own half and leaves the other alone.
  EXPECT_EQ(view.path, "/threads/a");
  EXPECT_TRUE(view.preferences.sound_ended);
  EXPECT_FALSE(view.preferences.budget);
  // Fields that were changed before must fall back too, since the new preferences replace the old
  // ones and are not merged into them.
  set_notification_preferences(NotificationPreferences{});
  set_notification_view_path("");
  // The local view is a copy taken earlier and does not follow the setters, so it has to be
  // fetched again.
  view = current_notification_view();
  EXPECT_FALSE(view.preferences.sound_ended);
  EXPECT_TRUE(view.preferences.budget);
  EXPECT_EQ(view.path, "");
}

}  // namespace
}  // namespace qb
