// Restarting: the exit handler runs first, then the program starts again with the same arguments.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/modules/process/launch_command.hpp"
#include "platform/modules/process/process_module.hpp"
#include "support/file_text.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

using test::read_text;

// Ends the process the way the application does: the exit handler, then a normal exit.
class ExitingApp final : public AppHandle {
 public:
  explicit ExitingApp(fs::path record) : record_(std::move(record)) {}
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  Result<fs::path> app_data_dir() const override { return fail("not used"); }
  void exit(int status) override {
    std::ofstream(record_, std::ios::app) << "exit handler ran\n";
    std::exit(status);
  }

 private:
  fs::path record_;
};

TEST(ProcessRestart, RunsTheExitHandlerThenStartsTheProgramWithTheSameArguments) {
  char pattern[] = "/tmp/qb-restart-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path record = root / "record.txt";
  // The "program" records the arguments it was started with.
  const LaunchCommand launch{.program = "/bin/sh",
                             .arguments = {"-c", "echo \"started with [$1] [$2]\" >> '" + record.string() + "'", "sh",
                                           "two words", "--test-mode"}};

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ExitingApp app(record);
    ProcessModule process(app, launch);
    process.call("restart", nlohmann::json::object(), "main", [](Result<nlohmann::json>) {});
    _exit(99);  // not reached: restart exits
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_text(record), "exit handler ran\nstarted with [two words] [--test-mode]\n");
  fs::remove_all(root);
}

TEST(ProcessRestart, OtherOperationsAreRefused) {
  ExitingApp app("/dev/null");
  ProcessModule process(app, LaunchCommand{});
  std::optional<Result<nlohmann::json>> answer;
  process.call("exit", nlohmann::json::object(), "main", [&](Result<nlohmann::json> result) { answer.emplace(result); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
}

TEST(LaunchCommands, HoldTheProgramPathAndTheArgumentsOfThisProcess) {
  auto launch = current_launch_command();
  ASSERT_TRUE(launch) << launch.error();
  EXPECT_EQ(launch->program, fs::read_symlink("/proc/self/exe"));
  EXPECT_TRUE(launch->program.is_absolute());
  const auto argv = ::testing::internal::GetArgvs();
  EXPECT_EQ(launch->arguments, std::vector<std::string>(argv.begin() + 1, argv.end()));
}

}  // namespace
}  // namespace qb
