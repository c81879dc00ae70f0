#include "commands/service.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "service_manager/profile_health.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CollectingOutput;
using testing_support::free_port;
using testing_support::RecordingServer;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;
using testing_support::write_text;

class ServiceCommands : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "run");
    fs::permissions(root_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    log::install(std::make_unique<CollectingOutput>(lines_), log::Filter{});
  }
  void TearDown() override { log::install(nullptr, log::Filter{}); }

  TempDir root_{"commands"};
  ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", (root_.path() / "run").string()};
  commands::ServiceManagerRef service_ = std::make_shared<LocalServiceManager>(
      ServiceDirectories{root_.path() / "data", root_.path() / "home", root_.path() / "config", std::nullopt},
      ServiceConnection{free_port(), Supervisor(QB_AGENTD_PROGRAM)});
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

struct SelectionCase {
  const char* label;
  const char* kind;
  std::optional<std::string> server_answer;  // none: no server at all
  std::string endpoint_suffix;                // after http://127.0.0.1:<port>
  bool api_responding;
  std::size_t requests;
  bool enabled;
};

TEST_F(ServiceCommands, ProfileSelectionReportsTheSelectedServicesOwnHealth) {
  for (const auto& test : {
           SelectionCase{"local without a runtime, nothing listening", "local", std::nullopt, "/api/v1", false, 0, true},
           SelectionCase{"local without a runtime, endpoint answering", "local", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                         "/api/v1", true, 1, true},
           SelectionCase{"remote answering 200", "remote", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", "/api/v1/",
                         true, 1, false},
           SelectionCase{"remote answering 204", "remote", "HTTP/1.1 204 No Content\r\n\r\n", "", true, 1, false},
           SelectionCase{"remote answering 503", "remote", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
                         "/api/v1", false, 1, false},
           SelectionCase{"redirect is not followed", "remote",
                         "HTTP/1.1 302 Found\r\nLocation: /elsewhere/health\r\nContent-Length: 0\r\n\r\n", "/api/v1", false,
                         1, false},
           SelectionCase{"query sends nothing", "remote", "HTTP/1.1 200 OK\r\n\r\n", "/api/v1?team=1", false, 0, false},
           SelectionCase{"fragment sends nothing", "remote", "HTTP/1.1 200 OK\r\n\r\n", "/api/v1#top", false, 0, false},
       }) {
    SCOPED_TRACE(test.label);
    fs::remove(service_->enabled_path());
    std::optional<RecordingServer> server;
    std::uint16_t port = free_port();
    if (test.server_answer) {
      server.emplace(*test.server_answer);
      port = server->port();
    }
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + test.endpoint_suffix;
    auto answer = commands::service_select_profile(service_, test.kind, endpoint);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["installed"], false);
    EXPECT_EQ((*answer)["running"], false);
    EXPECT_EQ((*answer)["serviceVersion"], nullptr);
    EXPECT_EQ((*answer)["enabled"], test.enabled);
    EXPECT_EQ((*answer)["apiResponding"], test.api_responding);
    if (!server) continue;
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), test.requests);
    if (requests.empty()) continue;
    EXPECT_EQ(requests.front().rfind("GET " + std::string(test.endpoint_suffix.rfind("/api/v1", 0) == 0 ? "/api/v1" : "") +
                                         "/health HTTP/1.1\r\n",
                                     0),
              0u)
        << requests.front();
    EXPECT_EQ(requests.front().find("Authorization"), std::string::npos);
  }
  EXPECT_TRUE(lines_->empty());
}

TEST_F(ServiceCommands, AUserNameInTheEndpointSendsNoRequest) {
  RecordingServer server(std::string("HTTP/1.1 200 OK\r\n\r\n"));
  auto answer = commands::service_select_profile(
      service_, "remote", "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/api/v1");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["apiResponding"], false);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceCommands, AnUnknownProfileKindFailsAndWritesTheFailureLine) {
  auto answer = commands::service_select_profile(service_, "cloud", "http://127.0.0.1:1/api/v1");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Unsupported service profile type");
  ASSERT_EQ(lines_->size(), 1u);
  EXPECT_EQ(lines_->front(), "ERROR service_manager Local service profile selection failed: Unsupported service profile type");
}

TEST_F(ServiceCommands, StartWithoutARuntimeAnswersTheManagersSentenceAndLogsIt) {
  auto answer = commands::service_start(service_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The local service runtime is not installed. Install it before starting the service.");
  ASSERT_EQ(lines_->size(), 1u);
  EXPECT_EQ(lines_->front(),
            "ERROR service_manager Local service start failed: The local service runtime is not installed. Install it "
            "before starting the service.");
}

TEST_F(ServiceCommands, StatusAndStopAnswerTheStatusObject) {
  auto status = commands::service_status(service_);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, json({{"available", true}, {"installed", false}, {"serviceVersion", nullptr}, {"running", false},
                           {"apiResponding", false}, {"enabled", true}}));
  auto stopped = commands::service_stop(service_);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ((*stopped)["enabled"], false);
}

TEST_F(ServiceCommands, AStatusFailureIsLoggedWithTheOperationName) {
  fs::create_directories(service_->enabled_path());
  auto status = commands::service_status(service_);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Is a directory (os error 21)");
  ASSERT_EQ(lines_->size(), 1u);
  EXPECT_EQ(lines_->front(), "ERROR service_manager Local service status failed: Is a directory (os error 21)");
}

struct HealthUrlCase {
  const char* endpoint;
  std::optional<std::string> url;
};

TEST(ProfileHealthUrl, AppendsHealthToThePathAndRefusesWhatCannotBeAsked) {
  for (const auto& test : {
           HealthUrlCase{"http://127.0.0.1:5173/api/v1", "http://127.0.0.1:5173/api/v1/health"},
           HealthUrlCase{"http://127.0.0.1:5173/api/v1/", "http://127.0.0.1:5173/api/v1/health"},
           HealthUrlCase{"https://service.example/api/v1///", "https://service.example/api/v1/health"},
           HealthUrlCase{"https://service.example", "https://service.example/health"},
           HealthUrlCase{"https://service.example/", "https://service.example/health"},
           HealthUrlCase{"ftp://service.example/api", std::nullopt},
           HealthUrlCase{"http://user@service.example/api", std::nullopt},
           HealthUrlCase{"http://user:pw@service.example/api", std::nullopt},
           HealthUrlCase{"http://service.example/api?x=1", std::nullopt},
           HealthUrlCase{"http://service.example/api#part", std::nullopt},
           HealthUrlCase{"not a url", std::nullopt},
           HealthUrlCase{"/api/v1", std::nullopt},
           HealthUrlCase{"http:///api", std::nullopt},
       }) {
    EXPECT_EQ(profile_health_url(test.endpoint), test.url) << test.endpoint;
  }
}

}  // namespace
}  // namespace qb
