// The notice that a service stopped answering, on the real clock against the reference service:
// none for a loss that is mended in time, one about 15 s after a loss that is not. The service
// stays up; its ticket endpoint refuses, which fails the attempts the way an outage does.

#include <gtest/gtest.h>

#include <thread>

#include "background_notifications/notification.hpp"
#include "background_notifications/registry.hpp"
#include "platform/modules/notification/desktop_notifier.hpp"
#include "support/dbus_test_services.hpp"
#include "support/log_capture.hpp"
#include "support/reference_service.hpp"
#include "support/registry_app_handle.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(ServiceOutageNotice, NoneWhenReconnectedInTimeOneWhenTheServiceStaysAway) {
  test::LogCapture log;
  test::use_private_session_bus();
  test::NotificationServer banners({"body"});
  NotificationPreferences quiet;
  quiet.sound_needs_you = false;  // the sounds have their own tests
  set_notification_preferences(quiet);

  test::ReferenceService service;
  const auto token = service.fixture("session", {{"action", "issue"}})["token"].get<std::string>();
  test::RegistryAppHandle app;
  app.registry.manage(std::make_shared<DesktopNotifier>(app));
  BackgroundNotificationState state;
  auto reconnects = [&] { return app.payloads("background-service-stream-reconnected").size(); };
  auto refuse_tickets = [&](int count) {
    service.fixture("fail", {{"status", 503}, {"path", "/api/v1/auth/websocket-ticket"}, {"count", count}});
  };

  ASSERT_TRUE(state.sync(app, {{"prof", service.endpoint(), token, std::string("Lab"), std::string("team-demo")}}).ok());
  ASSERT_TRUE(eventually([&] { return reconnects() == 1; }, 30s));

  // Lost, one refused attempt after 4 s, back after 8 s more: 12 s, inside the 15 s.
  refuse_tickets(1);
  ASSERT_EQ(service.fixture("drop-sockets", nlohmann::json::object())["dropped"], 1);
  ASSERT_TRUE(eventually([&] { return reconnects() == 2; }, 40s));
  EXPECT_TRUE(banners.shown().empty());

  // Lost again, and every attempt refused: the back-off is 16 s by now, so the first attempt
  // comes 15 s after the loss, fails, and brings the notice.
  refuse_tickets(1000);
  const auto lost = std::chrono::steady_clock::now();
  ASSERT_EQ(service.fixture("drop-sockets", nlohmann::json::object())["dropped"], 1);
  ASSERT_TRUE(eventually([&] { return !banners.shown().empty(); }, 60s));
  EXPECT_GE(std::chrono::steady_clock::now() - lost, 15s);
  auto shown = banners.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Lab is not answering");
  EXPECT_EQ(shown[0].body, "Work on it waits until it is back. Quorbital reconnects on its own.");
  EXPECT_EQ(reconnects(), 2u);
  state.shutdown();
  EXPECT_EQ(test::secrets_found(log.text(), {token}), std::vector<std::string>{}) << "refused attempts log no secret";
}

}  // namespace
}  // namespace qb
