/*
 * Tests how threads are named, sized and ended. The table checks the short name given to the
 * kernel against the full name kept by the program, by starting a real thread and asking it for
 * both. The other tests cover the stack size, a refused size, detaching, and the wait when a
 * joinable thread is destroyed. Results come back through promises or through locals read after
 * the thread has ended.
 */
#include "base/threads.hpp"

#include <pthread.h>

#include <array>
#include <future>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace qb {
namespace {

struct NameCase {
  std::string full;
  std::string kernel;
};

void PrintTo(const NameCase& test, std::ostream* out) { *out << test.full; }

class KernelThreadName : public testing::TestWithParam<NameCase> {};

TEST_P(KernelThreadName, IsTheFixedShortFormAndTheKernelKeepsIt) {
  const auto& [full, kernel] = GetParam();
  EXPECT_EQ(kernel_thread_name(full), kernel);
  // The kernel keeps 15 bytes and a terminating null, so a longer expected name could never be
  // read back.
  ASSERT_LE(kernel.size(), 15u);

  std::promise<std::pair<std::string, std::string>> seen;
  auto thread = spawn_named_thread(full, [&] {
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    // Both names are read on the new thread and copied into strings, so they outlive its local
    // buffer.
    seen.set_value({name.data(), std::string(current_thread_name())});
  });
  ASSERT_TRUE(thread) << thread.error();
  // Blocks until the thread has reported; the join that follows makes sure it no longer uses the
  // captured locals.
  auto [kernel_seen, full_seen] = seen.get_future().get();
  thread->join();
  EXPECT_EQ(kernel_seen, kernel);
  EXPECT_EQ(full_seen, full);
}

// Some names have short forms that aren't plain cuts, such as "qb-tts" for "quorbital-local-tts".
// Others swap the prefix for "qb" and stop at 15 bytes. In the last row, 14 letters and a two-byte
// "é" make 16 bytes; a cut at 15 would split the letter, so it is dropped whole and 14 remain.
INSTANTIATE_TEST_SUITE_P(
    Threads, KernelThreadName,
    testing::Values(NameCase{"quorbital-notification-sound", "qb-notif-sound"},
                    NameCase{"quorbital-local-auto-stt", "qb-auto-stt"},
                    NameCase{"quorbital-local-tts", "qb-tts"},
                    NameCase{"quorbital-local-tts-queue", "qb-tts-queue"},
                    NameCase{"quorbital-local-audio-playback", "qb-playback"},
                    NameCase{std::string(kContextBuilderThreadName), "qb-context"},
                    NameCase{"quorbital-async", "qb-async"},
                    NameCase{"quorbital-a-rather-long-worker-name", "qb-a-rather-lon"},
                    NameCase{"short", "short"},
                    NameCase{"exactly-fifteen", "exactly-fifteen"},
                    NameCase{"sixteen-bytes-xy", "sixteen-bytes-x"},
                    // "é" is two bytes: the cut never splits it.
                    NameCase{"quorbital-caf\xC3\xA9-tasks", "qb-caf\xC3\xA9-tasks"},
                    NameCase{"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"}));

TEST(SpawnNamedThread, GivesTheRequestedStackSize) {
  constexpr std::size_t kEightMebibytes = 8'388'608;
  std::size_t stack_size = 0;
  auto thread = spawn_named_thread(
      std::string(kContextBuilderThreadName),
      [&] {
        pthread_attr_t attributes;
        // A failed assertion here leaves only the lambda. stack_size then stays 0, and the check
        // at the end fails as well.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
      },
      kEightMebibytes);
  ASSERT_TRUE(thread) << thread.error();
  // Has to come before stack_size is read, because the other thread writes it without a lock.
  thread->join();
  EXPECT_EQ(stack_size, kEightMebibytes);
}

TEST(SpawnNamedThread, RefusedStackSizeIsAnErrorNotACrash) {
  // One byte is below the smallest stack that pthreads accepts, so the thread can't be created and
  // the empty function never runs.
  auto thread = spawn_named_thread("quorbital-tiny-stack", [] {}, 1);
  ASSERT_FALSE(thread);
  EXPECT_NE(thread.error().find("os error"), std::string::npos) << thread.error();
}

TEST(SpawnNamedThread, DetachedThreadRunsToItsEnd) {
  std::promise<void> finished;
  auto thread = spawn_named_thread("quorbital-detached", [&] { finished.set_value(); });
  ASSERT_TRUE(thread) << thread.error();
  thread->detach();
  EXPECT_FALSE(thread->joinable());
  // A detached thread can't be joined, so the future is how the test learns that it ran.
  finished.get_future().get();
}

TEST(SpawnNamedThread, DestroyingAJoinableThreadWaitsForIt) {
  // A plain bool is enough, because the thread's destructor waits at the end of the block and the
  // write comes before the read.
  bool ran = false;
  {
    auto thread = spawn_named_thread("quorbital-joined", [&] { ran = true; });
    ASSERT_TRUE(thread) << thread.error();
  }
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qb
