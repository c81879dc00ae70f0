// Desktop banners against a stand-in notification server on a private session bus.

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "platform/modules/notification/desktop_notifier.hpp"
#include "platform/modules/notification/notification_module.hpp"
#include "support/dbus_test_services.hpp"
#include "support/recording_app_handle.hpp"

namespace qb {
namespace {

Result<nlohmann::json> call(ShellModule& module, std::string_view operation, const nlohmann::json& args) {
  std::optional<Result<nlohmann::json>> answer;
  module.call(operation, args, "main", [&](Result<nlohmann::json> result) { answer.emplace(std::move(result)); });
  return answer ? std::move(*answer) : Result<nlohmann::json>(fail("no answer"));
}

class DesktopNotifications : public testing::Test {
 protected:
  // Must come before a server or notifier is made, so that both meet on the private bus and not on
  // the user's own.
  void SetUp() override { test::use_private_session_bus(); }
  test::RecordingAppHandle app_;
};

TEST_F(DesktopNotifications, ShowEscapedBodyPlainTitleNoButtonsAndNoSound) {
  // A server listing "body-markup" reads the body as markup, so text such as <b> must arrive
  // escaped. The title is plain text and stays as it is.
  test::NotificationServer server({"body", "body-markup", "actions"});
  DesktopNotifier notifier(app_);
  auto shown = notifier.show({.title = "Build <done> & more", .body = "<b>bold</b> & \"quoted\"", .extra = {}});
  ASSERT_TRUE(shown.ok()) << shown.error();
  const auto banners = server.shown();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].summary, "Build <done> & more");
  EXPECT_EQ(banners[0].body, "&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;");
  EXPECT_TRUE(banners[0].suppress_sound);
  // Only the click on the banner itself: the "default" action, which servers draw as no button.
  ASSERT_EQ(banners[0].actions.size(), 2u);
  EXPECT_EQ(banners[0].actions[0], "default");
}

TEST_F(DesktopNotifications, ClickReachesTheMainWindowAsTapWithTheExtra) {
  test::NotificationServer server({"body", "actions"});
  DesktopNotifier notifier(app_);
  // The nested object and its null must come back unchanged with the click.
  const nlohmann::json extra = {
      {"sessionNavigation", {{"sessionId", "s-1"}, {"projectId", nullptr}, {"profileId", "p-1"}}}};
  ASSERT_TRUE(notifier.show({.title = "Quorbital", .body = "Your agent response is ready.", .extra = extra}).ok());
  // A second banner with another extra is open when the first is clicked, so the notifier has to
  // find the extra by banner id and not use the latest one.
  ASSERT_TRUE(notifier.show({.title = "Other", .body = "", .extra = {{"n", 2}}}).ok());
  server.click(server.shown().at(0).id);
  // The click arrives as a signal, so the main context has to run before the event can be seen.
  ASSERT_TRUE(test::pump_main_context_until([&] { return !app_.sent().empty(); }));
  const auto sent = app_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "main");
  EXPECT_EQ(sent[0].event, kNotificationActionEvent);
  EXPECT_EQ(sent[0].payload["actionId"], "tap");
  EXPECT_EQ(sent[0].payload["notification"]["extra"], extra);
}

TEST_F(DesktopNotifications, ServerWithoutActionsShowsTheBannerAndReportsNoClick) {
  test::NotificationServer server({"body"});
  DesktopNotifier notifier(app_);
  ASSERT_TRUE(notifier.show({.title = "Quorbital", .body = "text", .extra = {{"a", 1}}}).ok());
  const auto banners = server.shown();
  ASSERT_EQ(banners.size(), 1u);
  // Without the "actions" capability not even the "default" action is sent, although the extra was
  // given.
  EXPECT_TRUE(banners[0].actions.empty());
  server.click(banners[0].id);
  // The bus keeps order: once a later call is answered, the click signal has been queued.
  ASSERT_TRUE(notifier.show({.title = "Quorbital", .body = "second", .extra = {}}).ok());
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(app_.sent().empty());
}

TEST_F(DesktopNotifications, WithoutAServerShowingFails) {
  // No server is started, so the name has no owner on the private bus and show must return an
  // error. Only the start of the sentence is compared.
  DesktopNotifier notifier(app_);
  auto shown = notifier.show({.title = "Quorbital", .body = "text", .extra = {}});
  ASSERT_FALSE(shown.ok());
  EXPECT_TRUE(shown.error().starts_with("The notification server did not answer")) << shown.error();
}

TEST_F(DesktopNotifications, PagesAreGrantedAndNotifyThroughTheModule) {
  test::NotificationServer server({"body", "actions"});
  // The module shares ownership of the notifier; app_ belongs to the fixture and outlives both.
  auto module = make_notification_module(std::make_shared<DesktopNotifier>(app_));
  // Pages are not asked: the permission is already granted, and requesting it gives the same
  // answer as text.
  EXPECT_EQ(call(*module, "is_permission_granted", {}).value(), true);
  EXPECT_EQ(call(*module, "request_permission", {}).value(), "granted");
  ASSERT_TRUE(call(*module, "notify", {{"title", "From a page"}, {"body", "1 < 2"}}).ok());
  ASSERT_EQ(server.shown().size(), 1u);
  // This server does not list "body-markup", yet the body is escaped all the same: "1 < 2" arrives
  // as "1 &lt; 2".
  EXPECT_EQ(server.shown()[0].body, "1 &lt; 2");
  auto refused = call(*module, "create_channel", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "notification.create_channel is not available on this platform.");
  // A title is required, so a notification with only a body is refused.
  EXPECT_FALSE(call(*module, "notify", {{"body", "no title"}}).ok());
}

}  // namespace
}  // namespace qb
