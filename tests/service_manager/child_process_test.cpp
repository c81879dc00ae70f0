/*
 * Checks what a caller gets back from running a child under a time limit. A child that ends by
 * itself gives an output holding both streams and the wait status, even when it failed or died
 * from a signal. A program that cannot be started, or a run past its limit, gives an error text
 * instead. The tests that need to look at a process afterwards have the script write a pid to a
 * temporary file first.
 */
#include "platform/system/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace qb {
namespace {

using testing_support::read_text;
using testing_support::TempDir;

// The script travels as one argument, so its quotes, pipes and redirections are read by sh alone.
ChildCommand shell(const std::string& script) { return ChildCommand{"/bin/sh", {"-c", script}}; }

// Signal 0 delivers nothing but still looks the pid up. A zombie counts as existing, so a killed
// child that nobody waited for would still be found.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// A Linux pipe holds 64 KiB by default, so a child writing 100 000 bytes blocks until someone
// reads. The parent therefore has to drain the pipe while the child runs, not after it has exited.
TEST(ChildProcess, MoreThanAPipeBufferOnStandardErrorComesBackWhole) {
  // 100 000 bytes on stderr, a little on stdout, then exit 1.
  auto output = command_output_with_timeout(
      shell("head -c 100000 /dev/zero | tr '\\0' 'e' >&2; printf out; exit 1"), std::chrono::seconds(10));
  ASSERT_TRUE(output) << output.error();
  EXPECT_FALSE(output->succeeded());
  EXPECT_EQ(output->exit_code(), 1);
  EXPECT_EQ(output->stderr_bytes, std::string(100000, 'e'));
  EXPECT_EQ(output->stdout_bytes, "out");
}

TEST(ChildProcess, ExitCodesAndSignalsAreReportedUnchanged) {
  auto success = command_output_with_timeout(ChildCommand{"/usr/bin/id", {"-u"}}, std::chrono::seconds(5));
  ASSERT_TRUE(success) << success.error();
  EXPECT_TRUE(success->succeeded());
  EXPECT_EQ(success->stdout_bytes, std::to_string(::getuid()) + "\n");

  auto signalled = command_output_with_timeout(shell("kill -TERM $$"), std::chrono::seconds(5));
  // Death by a signal is a result, not an error of the call: the output is there, without an exit
  // code, and the wait status tells how the child ended.
  ASSERT_TRUE(signalled) << signalled.error();
  EXPECT_FALSE(signalled->succeeded());
  EXPECT_FALSE(signalled->exit_code());
  EXPECT_TRUE(WIFSIGNALED(signalled->wait_status));
}

TEST(ChildProcess, AHangingChildIsKilledAndReapedWithTheTimeOutSentence) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  auto output = command_output_with_timeout(shell("echo $$ > '" + pid_file.string() + "'; exec sleep 30"),
                                            std::chrono::seconds(1));
  ASSERT_FALSE(output);
  // The sentence joins the program and its arguments with plain spaces, adding no quotes around
  // the script, and ends with the limit in seconds.
  EXPECT_EQ(output.error(), "/bin/sh -c echo $$ > '" + pid_file.string() + "'; exec sleep 30 exceeded 1 seconds");
  const pid_t child = std::stoi(read_text(pid_file));
  EXPECT_FALSE(process_exists(child)) << "the child was left running or unreaped";
}

TEST(ChildProcess, AMissingProgramGivesTheStartError) {
  auto output = command_output_with_timeout(ChildCommand{"/nonexistent/qb-tool", {"print"}}, std::chrono::seconds(5));
  ASSERT_FALSE(output);
  // This is the text for ENOENT: a failed start reaches the caller as an error, not as an exit
  // code such as the 127 a shell would give.
  EXPECT_EQ(output.error(), "No such file or directory (os error 2)");
}

// The shell exits right after its echo, but the background sleep has inherited standard output and
// keeps the pipe open for 30 seconds. Waiting for end of file must therefore fall under the limit
// too, not just waiting for the child.
TEST(ChildProcess, AGrandchildHoldingStandardOutputCannotHoldTheCallerPastTheLimit) {
  TempDir dir;
  const auto pid_file = dir.path() / "grandchild";
  const std::string script = "sleep 30 & echo $! > '" + pid_file.string() + "'; echo started";
  auto output = command_output_with_timeout(shell(script), std::chrono::seconds(1));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "/bin/sh -c " + script + " exceeded 1 seconds");
  // $! in the script is the pid of the background sleep, which the test ends itself so that it
  // does not outlive the run.
  const pid_t grandchild = std::stoi(read_text(pid_file));
  ::kill(grandchild, SIGKILL);
}

TEST(ChildProcess, TheProgressStepRunsWhileTheChildRuns) {
  int calls = 0;
  auto output = command_output_with_progress(shell("sleep 0.3"), std::chrono::seconds(5), [&] { ++calls; });
  ASSERT_TRUE(output) << output.error();
  EXPECT_GT(calls, 1);
}

}  // namespace
}  // namespace qb
