/*
 * Checks two pieces of start-up: the thread that builds the application context, and the reading
 * of the command line. The builder tests pass in a callback that looks at its own thread, or one
 * that throws, and then check what the caller or the ended process shows. The command-line tests
 * run a table of argument lists through parse_launch_options and compare the options or the
 * refusal.
 */
#include <pthread.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "app.hpp"

namespace qb {
namespace {

AppContext empty_context() { return AppContext{AppConfig{}, nullptr}; }

TEST(ContextBuilder, RunsOnItsOwnNamedThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  // Linux thread names hold at most 15 bytes plus the terminating null.
  char kernel_name[16] = {};
  const pthread_t caller = pthread_self();
  bool own_thread = false;
  // The callback writes to this test's locals by reference, so the checks below rely on the call
  // returning only after the builder has finished.
  build_context_on_large_stack([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), kernel_name, sizeof kernel_name);
    own_thread = !pthread_equal(pthread_self(), caller);
    return empty_context();
  });
  EXPECT_TRUE(own_thread);
  EXPECT_EQ(stack_size, 8u * 1024 * 1024);
  EXPECT_STREQ(kernel_name, "qb-context");
}

TEST(ContextBuilderDeathTest, AFailedBuilderEndsTheProcessWithStatus101) {
  // The "threadsafe" style runs the test program afresh for the child process, which suits code
  // that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must exit by itself with status 101, and the text is matched against what it wrote
  // to standard error.
  EXPECT_EXIT(build_context_on_large_stack([]() -> AppContext { throw std::runtime_error("boom"); }),
              testing::ExitedWithCode(101), "the generated application context panicked during creation");
}

// The fields are filled by position and the later ones have defaults, so a row stops at the last
// value that matters to it.
struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  bool test_mode = false;
  bool automation = false;
  const char* load_url = nullptr;
};

class LaunchOptionsTable : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOptionsTable, ReadsTheCommandLine) {
  const auto& test = GetParam();
  auto options = parse_launch_options(test.args);
  ASSERT_EQ(options.ok(), test.ok) << (options ? "" : options.error());
  // A refused command line has no options to compare, and reading them from the failed result
  // would be wrong.
  if (!test.ok) return;
  EXPECT_EQ(options->test_mode, test.test_mode);
  EXPECT_EQ(options->automation, test.automation);
  // A missing address is compared as an empty string on both sides, so a row without load_url
  // expects none.
  EXPECT_EQ(options->load_url.value_or(""), test.load_url ? test.load_url : "");
}

// Automation and an address are each refused without --test-mode. An address may follow --load-url
// or stand alone as the last word, with the same outcome.
INSTANTIATE_TEST_SUITE_P(
    Startup, LaunchOptionsTable,
    testing::Values(LaunchCase{"Nothing", {}, true},
                    LaunchCase{"TestMode", {"--test-mode"}, true, true},
                    LaunchCase{"Automation", {"--test-mode", "--automation"}, true, true, true},
                    LaunchCase{"AutomationWithoutTestMode", {"--automation"}, false},
                    LaunchCase{"UrlFlag", {"--test-mode", "--load-url", "http://127.0.0.1:1/"}, true, true, false,
                               "http://127.0.0.1:1/"},
                    LaunchCase{"UrlAsLastWord", {"--test-mode", "http://127.0.0.1:1/"}, true, true, false,
                               "http://127.0.0.1:1/"},
                    LaunchCase{"UrlWithoutTestMode", {"http://127.0.0.1:1/"}, false},
                    LaunchCase{"UnknownFlag", {"--verbose"}, false}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qb
