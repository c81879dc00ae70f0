// Banners of service events against a stand-in notification server on a private session bus.

#include <gtest/gtest.h>

#include "background_notifications/main_window_focus.hpp"
#include "background_notifications/notification.hpp"
#include "platform/modules/notification/desktop_notifier.hpp"
#include "service_registry.hpp"
#include "support/dbus_test_services.hpp"
#include "support/registry_app_handle.hpp"

namespace qb {
namespace {

using test::RegistryAppHandle;

// Answers the focus question with a constant, so a test needs no real window.
class FixedFocus final : public MainWindowFocus {
 public:
  explicit FixedFocus(bool focused) : focused_(focused) {}
  bool main_window_focused() override { return focused_; }

 private:
  bool focused_;
};

// Gives each test a private session bus and an app handle with a notifier registered. Preferences
// and view path are set through free functions rather than on the handle, so they outlive a test
// and TearDown puts them back.
class ServiceEventBanners : public testing::Test {
 protected:
  void SetUp() override {
    test::use_private_session_bus();
    NotificationPreferences quiet;
    quiet.sound_needs_you = false;  // the sounds have their own tests
    set_notification_preferences(quiet);
    set_notification_view_path("");
    app_.registry.manage(std::make_shared<DesktopNotifier>(app_));
  }
  void TearDown() override {
    set_notification_preferences(NotificationPreferences{});
    set_notification_view_path("");
  }

  RegistryAppHandle app_;
};

// The ids matter to the tests: they come back in the click's navigation data, and the view path
// /projects/p1/threads/s1 names the same thread.
const nlohmann::json kToolCall = {{"type", "research-tool-call"},
                                  {"data", {{"sessionId", "s1"}, {"projectId", "p1"}}}};

TEST_F(ServiceEventBanners, DecisionBannerCarriesNavigationToTheThread) {
  test::NotificationServer server({"body", "body-markup", "actions"});
  notify_event(app_, kToolCall, "prof");
  auto banners = server.shown();
  // ASSERT rather than EXPECT, because the lines below index the first banner and must not run on
  // an empty list.
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].summary, "A thread");
  EXPECT_EQ(banners[0].body, "Waiting for your decision.");
  EXPECT_TRUE(banners[0].suppress_sound);
  // Desktop notifications list actions as alternating key and label, so two entries are a single
  // action. Its key "default" is the one invoked by clicking the banner itself.
  ASSERT_EQ(banners[0].actions.size(), 2u);
  EXPECT_EQ(banners[0].actions[0], "default");

  server.click(banners[0].id);
  // The click comes back over the bus, so the main context has to run until the app has sent its
  // message.
  ASSERT_TRUE(test::pump_main_context_until([&] { return !app_.sent().empty(); }));
  auto sent = app_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "main");
  EXPECT_EQ(sent[0].payload["actionId"], "tap");
  // The session and project come from the event's data, while the profile is the separate argument
  // given to notify_event.
  EXPECT_EQ(sent[0].payload["notification"]["extra"]["sessionNavigation"],
            (nlohmann::json{{"sessionId", "s1"}, {"projectId", "p1"}, {"profileId", "prof"}}));
}

// The server announces body-markup, so it would read tags in the body as formatting. The message's
// angle brackets, quotes and ampersand must therefore arrive as entities.
TEST_F(ServiceEventBanners, ServiceTextIsShownAsTextNotMarkup) {
  test::NotificationServer server({"body", "body-markup"});
  notify_event(app_,
               {{"type", "notification:created"},
                {"data", {{"notification", {{"type", "error"}, {"message", R"(<a href="http://x">see</a> & more)"}}}}}},
               "prof");
  auto banners = server.shown();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].summary, "Something failed");
  EXPECT_EQ(banners[0].body, "&lt;a href=&quot;http://x&quot;&gt;see&lt;/a&gt; &amp; more");
}

// One row of the table below: the window's focus, the path in view and the number of banners
// expected.
struct LookingCase {
  const char* name;
  bool focused;
  const char* view;
  std::size_t banners;
};

// A banner is held back only when both conditions hold: the window has focus and the view is the
// event's own thread. The other rows break one condition each and expect a banner.
TEST_F(ServiceEventBanners, NoBannerWhileTheFocusedWindowShowsTheThread) {
  const LookingCase cases[] = {
      {"focused on the thread", true, "/projects/p1/threads/s1", 0},
      {"unfocused on the thread", false, "/projects/p1/threads/s1", 1},
      {"focused elsewhere", true, "/projects/p1/threads/s2", 1},
  };
  for (const auto& c : cases) {
    test::NotificationServer server({"body"});
    // A fresh server and app for each row keep the banner counts separate and let every row
    // register its own focus answer.
    RegistryAppHandle app;
    app.registry.manage(std::make_shared<DesktopNotifier>(app));
    app.registry.manage<MainWindowFocus>(std::make_shared<FixedFocus>(c.focused));
    set_notification_view_path(c.view);
    notify_event(app, kToolCall, "prof");
    EXPECT_EQ(server.shown().size(), c.banners) << c.name;
  }
}

TEST_F(ServiceEventBanners, OutageBannerNamesTheService) {
  test::NotificationServer server({"body"});
  notify_service_down(app_, "Lab");
  auto banners = server.shown();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].summary, "Lab is not answering");
  EXPECT_EQ(banners[0].body, "Work on it waits until it is back. Quorbital reconnects on its own.");
}

// The count of 1 shows two things: the notifier still works after a failed delivery, and the
// banner that failed is not delivered late once a server appears.
TEST_F(ServiceEventBanners, FailedBannerDoesNotStopLaterOnes) {
  notify_service_down(app_, "Lab");  // no server yet: logged and dropped
  test::NotificationServer server({"body"});
  notify_service_down(app_, "Lab");
  EXPECT_EQ(server.shown().size(), 1u);
}

}  // namespace
}  // namespace qb
