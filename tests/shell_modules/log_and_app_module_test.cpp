// The log module's forwarding of page diagnostics, and the application information module.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "base/log.hpp"
#include "platform/modules/app/app_module.hpp"
#include "platform/modules/log/log_module.hpp"
#include "platform/shell/app_context.hpp"

namespace qb {
namespace {

// Calls the log and application information modules directly and checks their answers. The
// callback writes into a local variable, so these modules must answer before call() returns;
// otherwise the result is "no answer". Log messages go from the module through the process-wide
// log into an output that copies them to a vector owned by the test, and that output is replaced
// before the vector is checked.
Result<nlohmann::json> call(ShellModule& module, std::string_view operation, const nlohmann::json& args) {
  std::optional<Result<nlohmann::json>> answer;
  module.call(operation, args, "main", [&](Result<nlohmann::json> result) { answer.emplace(std::move(result)); });
  return answer ? std::move(*answer) : Result<nlohmann::json>(fail("no answer"));
}

struct Captured {
  log::Level level;
  std::string target, message;
};

// Holds only a reference, so the vector must outlive the time this output is installed.
class CapturingOutput final : public log::Output {
 public:
  explicit CapturingOutput(std::vector<Captured>& records) : records_(records) {}
  void write(const log::Record& record) override {
    // Target and message are copied into strings, so the captured entries do not depend on the
    // record after write returns.
    records_.push_back({record.level, std::string(record.target), std::string(record.message)});
  }

 private:
  std::vector<Captured>& records_;
};

TEST(LogModule, PageDiagnosticsBecomeRecordsOfTheWebviewTarget) {
  std::vector<Captured> records;
  // The trace level lets everything through; with a higher default the level 1 message would be
  // filtered out.
  log::install(std::make_unique<CapturingOutput>(records), log::Filter{.default_level = log::Level::trace, .per_target = {}});
  auto module = make_log_module();
  const std::string diagnostic = R"({"source":"browser","error":{"name":"Error","message":"boom"}})";
  // Levels run from 1 for trace to 5 for error. The location sent by the page does not become the
  // target, which stays "webview".
  ASSERT_TRUE(call(*module, "log", {{"level", 5}, {"message", diagnostic}, {"location", "elsewhere"}}).ok());
  ASSERT_TRUE(call(*module, "log", {{"level", 1}, {"message", "fine detail"}}).ok());
  // A level above the range, a level given as text and a missing message are each refused; the
  // count of two below shows that they left no record either.
  for (const auto& bad : {nlohmann::json{{"level", 6}, {"message", "x"}}, nlohmann::json{{"level", "5"}, {"message", "x"}},
                          nlohmann::json{{"level", 5}}}) {
    EXPECT_FALSE(call(*module, "log", bad).ok()) << bad.dump();
  }
  // Takes the capturing output away before the vector it refers to goes out of scope.
  log::install(nullptr, log::Filter{});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::error);
  EXPECT_EQ(records[0].target, "webview");
  EXPECT_EQ(records[0].message, diagnostic);
  EXPECT_EQ(records[1].level, log::Level::trace);
}

TEST(AppModule, AnswersTheApplicationsOwnInformation) {
  const AppConfig config = build_app_context().config;
  auto module = make_app_module(config);
  // Empty braces become JSON null here, not an empty object, so operations without arguments must
  // accept null.
  EXPECT_EQ(call(*module, "name", {}).value(), "Quorbital");
  EXPECT_EQ(call(*module, "version", {}).value(), "0.0.1-rc.83");
  EXPECT_EQ(call(*module, "identifier", {}).value(), "com.quorbital.dev");
  EXPECT_EQ(call(*module, "supports_multiple_windows", {}).value(), true);
  EXPECT_TRUE(call(*module, "shell_version", {}).value().is_string());
  // Registering twice for the same event must give two different ids.
  auto first = call(*module, "register_listener", {{"event", "theme"}});
  auto second = call(*module, "register_listener", {{"event", "theme"}});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  auto unknown = call(*module, "set_theme", {});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "app.set_theme is not available on this platform.");
}

}  // namespace
}  // namespace qb
