/*
 * Checks the health probe against a small recording server and against ports where nothing
 * answers. Each case fixes the server's reply, then compares the verdict and the exact request
 * bytes the server received. The readiness wait of the service manager is tested on top of the
 * probe, once with a healthy server and once without one.
 */
#include "service_manager/health_probe.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "service_manager/local_service_manager.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using testing_support::free_port;
using testing_support::RecordingServer;
using testing_support::TempDir;

// An empty response and no response are different cases: with the empty one the connection closes
// without a word, with none the probe has to give up by itself.
struct ProbeCase {
  const char* label;
  std::optional<std::string> response;  // none: the server stays silent
  bool healthy;
};

TEST(HealthProbe, OnlyASecondWordOf200CountsAndTheRequestIsTheFixed48Bytes) {
  // The second word alone decides, and it must match whole: "SERVICE 200" is healthy, "2000" is
  // not, and a lone "200" has no second word. The reply with the byte 0xff fails although its
  // second word is 200, because the text must be valid UTF-8.
  for (const auto& test : {
           ProbeCase{"200 OK", std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"), true},
           ProbeCase{"any protocol word", std::string("SERVICE 200\n"), true},
           ProbeCase{"503", std::string("HTTP/1.1 503 Service Unavailable\r\n\r\n"), false},
           ProbeCase{"2000", std::string("HTTP/1.1 2000 OK\r\n\r\n"), false},
           ProbeCase{"a single word", std::string("200\r\n"), false},
           ProbeCase{"closed without a word", std::string(), false},
           ProbeCase{"not UTF-8", std::string("HTTP/1.1 200 \xff\r\n"), false},
           ProbeCase{"silence", std::nullopt, false},
       }) {
    RecordingServer server(test.response);
    EXPECT_EQ(probe_local_health(server.port()), test.healthy) << test.label;
    const auto requests = server.requests();
    // Exactly one request for each probe, so a bad answer is not retried.
    ASSERT_EQ(requests.size(), 1u) << test.label;
    EXPECT_EQ(requests.front(), "GET /api/v1/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") << test.label;
    // 29 bytes of request line, 17 of Host line and 2 for the blank line, line ends included.
    EXPECT_EQ(requests.front().size(), 48u);
  }
}

TEST(HealthProbe, RefusalIsUnhealthy) { EXPECT_FALSE(probe_local_health(free_port())); }

TEST(HealthProbe, ReadinessWaitAnswersAtOnceWhenHealthyAndNamesTheLogsOtherwise) {
  TempDir root;
  RecordingServer server(std::string("HTTP/1.1 200 OK\r\n\r\n"));
  const ServiceDirectories directories{root.path() / "data", root.path() / "home", root.path() / "config", std::nullopt};
  LocalServiceManager healthy(directories, ServiceConnection{server.port(), Supervisor()});
  EXPECT_TRUE(healthy.wait_until_healthy(std::chrono::seconds(5)));
  // A single request shows that the first healthy answer ended the wait.
  EXPECT_EQ(server.requests().size(), 1u);

  LocalServiceManager silent(directories, ServiceConnection{free_port(), Supervisor()});
  auto waited = silent.wait_until_healthy(std::chrono::seconds(1));
  ASSERT_FALSE(waited);
  // The limit given by the caller appears in the sentence, and the log folder is the one under the
  // data directory, not under home or config.
  EXPECT_EQ(waited.error(), "Local service did not become ready within 1 seconds; see daily service logs in " +
                                (root.path() / "data").string() + "/logs");
}

}  // namespace
}  // namespace qb
