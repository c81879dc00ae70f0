// A notification server for the desktop tests. Owns org.freedesktop.Notifications on the session
// bus that DBUS_SESSION_BUS_ADDRESS names, prints "ready", then one JSON line per banner shown
// ({id, summary, body, actions, suppressSound}); a line "click N" on standard input reports a
// click on banner N. Ends when its input ends.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/dbus_test_services.hpp"

namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  qb::test::NotificationServer server({"body", "actions"});
  print_line("ready");

  std::atomic<bool> running{true};
  std::thread reporter([&] {
    std::size_t reported = 0;
    while (running) {
      auto shown = server.shown();
      for (; reported < shown.size(); ++reported) {
        const auto& banner = shown[reported];
        print_line(nlohmann::json{{"id", banner.id},
                                  {"summary", banner.summary},
                                  {"body", banner.body},
                                  {"actions", banner.actions},
                                  {"suppressSound", banner.suppress_sound}}
                       .dump());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("click ", 0) == 0) server.click(static_cast<guint32>(std::stoul(line.substr(6))));
  }
  running = false;
  reporter.join();
  return 0;
}
