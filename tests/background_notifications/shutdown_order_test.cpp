// Stopping the streams at exit: they close before the runtime and the notifier go away, and a
// stopped stream hands nothing more to the windows, even an event it had already read.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "background_notifications/registry.hpp"
#include "base/runtime.hpp"
#include "platform/modules/notification/desktop_notifier.hpp"
#include "support/dbus_test_services.hpp"
#include "support/reference_service.hpp"
#include "support/registry_app_handle.hpp"
#include "support/scripted_service.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The program's objects at exit, with a signed-in stream whose events (each one a banner) keep
// arriving until `stop_events`.
class ExitingProgram {
 public:
  ExitingProgram() {
    token_ = service.fixture("session", {{"action", "issue"}})["token"].get<std::string>();
    app->registry.manage(std::make_shared<DesktopNotifier>(*app));
    app->registry.manage(state);
  }
  ~ExitingProgram() {  // after a failed step: in the same order, before the members go
    stop_events();
    if (state) state->shutdown();
    if (runtime) runtime->shutdown();
  }

  bool start() {
    if (!state->sync(*app, {{"prof", service.endpoint(), token_, std::nullopt, std::string("team-demo")}}).ok()) {
      return false;
    }
    if (!eventually([&] { return !app->payloads("background-service-stream-reconnected").empty(); })) return false;
    emitter_ = std::thread([this] {
      while (emitting_) {
        service.fixture("emit", {{"type", "agent-status"}, {"data", {{"status", "executed"}, {"sessionId", "s1"}}}});
      }
    });
    return eventually([&] { return banners.shown().size() >= 5; });
  }

  void stop_events() {
    emitting_ = false;
    if (emitter_.joinable()) emitter_.join();
  }

  bool service_sees_no_stream() {
    return eventually([&] { return service.fixture_get("sockets")["sockets"].empty(); });
  }

  struct PrivateBus {
    PrivateBus() { test::use_private_session_bus(); }
  } bus;  // before anything connects to the session bus
  test::NotificationServer banners{{"body"}};
  test::ReferenceService service;
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>();
  std::unique_ptr<test::RegistryAppHandle> app = std::make_unique<test::RegistryAppHandle>();
  std::shared_ptr<BackgroundNotificationState> state =
      std::make_shared<BackgroundNotificationState>(runtime->io_context().get_executor());

 private:
  std::string token_;
  std::atomic<bool> emitting_{true};
  std::thread emitter_;
};

// The exit order of the program: the streams, then the runtime's threads, then the shared
// objects (the notifier among them), then the runtime itself.
TEST(StreamShutdown, StreamsCloseBeforeTheRuntimeAndTheNotifierGoAway) {
  ExitingProgram program;
  ASSERT_TRUE(program.start());

  program.state->shutdown();
  EXPECT_TRUE(program.service_sees_no_stream()) << "the stream closes while the runtime still runs";
  program.stop_events();

  program.runtime->shutdown();
  const auto shown = program.banners.shown().size();
  program.state.reset();
  program.app.reset();
  program.runtime.reset();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(program.banners.shown().size(), shown);
}

// The runtime may stop before a stopped stream got to close its socket; the stream is then
// dropped with the runtime, after the notifier, and hands nothing more on.
TEST(StreamShutdown, ARuntimeStoppedRightAfterTheStreamsLeavesNothingBehind) {
  ExitingProgram program;
  ASSERT_TRUE(program.start());

  program.state->shutdown();
  program.runtime->shutdown();
  const auto hints = program.app->payloads("background-service-event-hint").size();
  const auto shown = program.banners.shown().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(program.app->payloads("background-service-event-hint").size(), hints);
  program.state.reset();
  program.app.reset();
  program.runtime.reset();
  program.stop_events();
  EXPECT_TRUE(program.service_sees_no_stream());
  EXPECT_EQ(program.banners.shown().size(), shown);
}

// An event whose frame was read just before the stop is still dropped: the listener's strand is
// held while the frame arrives, so its read completes only after the stop was asked for.
TEST(StreamShutdown, AStoppedStreamHandsOnNoEventItHadAlreadyRead) {
  std::promise<void> send_event;
  auto event_wanted = send_event.get_future().share();
  std::atomic<bool> closed{false};
  test::ScriptedService service({.script = [&](test::ScriptedSocket& s) {
    s.send("0{}");
    s.receive();
    s.send("40");
    event_wanted.wait();
    s.send(R"(42["sse:event",{"id":"e1","type":"task:updated","data":{"taskId":"t1"}}])");
    closed = !s.receive().has_value();
  }});

  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_thread_cap = 1});
  test::RegistryAppHandle app;
  BackgroundNotificationState state(runtime.io_context().get_executor());
  ASSERT_TRUE(state.sync(app, {{"prof", service.endpoint(), "tok", std::nullopt, std::nullopt}}).ok());
  ASSERT_TRUE(eventually([&] { return !app.payloads("background-service-stream-reconnected").empty(); }));

  std::shared_ptr<ListenerControl> control = state.streams().lock()->begin()->second.listener;
  std::promise<void> holding, release;
  auto released = release.get_future().share();
  boost::asio::post(control->strand(), [&holding, released] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  send_event.set_value();
  std::this_thread::sleep_for(300ms);  // the other worker reads the frame meanwhile

  ASSERT_TRUE(state.sync(app, {}).ok());
  release.set_value();
  EXPECT_TRUE(eventually([&] { return closed.load(); }));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(app.payloads("background-service-event-hint").empty());
  runtime.shutdown();
}

}  // namespace
}  // namespace qb
