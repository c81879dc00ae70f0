/*
 * Runs short shell scripts as children and checks the progress callback and the environment
 * overrides. The callback is polled while the child runs, and its answer decides whether the call
 * goes on to collect output or kills the child and returns an error. The override cases print two
 * variables from inside the child, then look at the test process itself to see that nothing leaked
 * back.
 */
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/child_process.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

using testing_support::TempDir;

TEST(ChildProcessStop, AProgressStepThatAsksToStopEndsTheChildAtOnce) {
  TempDir directory("stop");
  const auto pid_file = directory.path() / "pid";
  // The shell writes its own pid and then exec puts sleep in its place under the same pid, so the
  // file names the very process that has to be gone afterwards.
  const ChildCommand command{"/bin/sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 30"}};
  int polls = 0;
  auto output = command_output_until_stopped(command, std::chrono::seconds(60), [&] {
    ++polls;
    // Waiting for the pid file makes sure the child has really started, and the count makes sure
    // that at least two polls were answered with keep_running before the stop.
    return std::filesystem::exists(pid_file) && polls >= 3 ? PollDecision::stop : PollDecision::keep_running;
  });
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), command.description() + " was stopped");
  const pid_t child = static_cast<pid_t>(std::stol(testing_support::read_text(pid_file)));
  // Killed and reaped: no such process is left, not even a zombie.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessStop, AStepThatKeepsRunningLetsTheChildFinish) {
  int polls = 0;
  auto output = command_output_until_stopped(ChildCommand{"/bin/sh", {"-c", "sleep 0.2; echo done"}},
                                             std::chrono::seconds(5), [&] {
                                               ++polls;
                                               return PollDecision::keep_running;
                                             });
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->succeeded());
  EXPECT_EQ(output->stdout_bytes, "done\n");
  EXPECT_GT(polls, 0);
}

// The overrides are NAME=value entries; the expected text is the two probe variables joined by a
// bar.
struct EnvironmentCase {
  const char* label;
  std::vector<std::string> overrides;
  std::string expected;
};

TEST(ChildProcessStop, EnvironmentOverridesReachOnlyTheChild) {
  testing_support::ScopedEnvironment inherited("QB_CHILD_PROBE", "from the caller");
  for (const auto& test : {
           EnvironmentCase{"inherited", {}, "from the caller|unset"},
           EnvironmentCase{"replaced", {"QB_CHILD_PROBE=replaced"}, "replaced|unset"},
           EnvironmentCase{"added", {"QB_CHILD_EXTRA=added"}, "from the caller|added"},
           EnvironmentCase{"empty value", {"QB_CHILD_PROBE="}, "|unset"},
       }) {
    SCOPED_TRACE(test.label);
    // The form ${QB_CHILD_EXTRA-unset}, without a colon, falls back to the word only when the
    // variable does not exist. The first variable has no fallback, so an override to an empty
    // value prints nothing before the bar and gives "|unset".
    auto output = command_output_with_timeout(
        ChildCommand{"/bin/sh", {"-c", "printf '%s|%s' \"$QB_CHILD_PROBE\" \"${QB_CHILD_EXTRA-unset}\""}, test.overrides},
        std::chrono::seconds(5));
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->stdout_bytes, test.expected);
  }
  // After all four runs the caller still has its own value, and the variable added for one child
  // does not exist here.
  EXPECT_STREQ(getenv("QB_CHILD_PROBE"), "from the caller");
  EXPECT_EQ(getenv("QB_CHILD_EXTRA"), nullptr);
}

}  // namespace
}  // namespace qb
