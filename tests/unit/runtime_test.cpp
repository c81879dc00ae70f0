/*
 * Exercises a runtime that runs short tasks and timers on worker threads and blocking jobs on a
 * separate pool that grows on demand up to a cap. The tests watch it from outside, through
 * promises, latches and counters that the submitted work sets. Several rely on shutdown()
 * returning only after the blocking jobs already given have finished.
 */
#include "base/runtime.hpp"

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

namespace qb {
namespace {

// Only guards against a hang turning into a stuck test run; nothing is measured.
constexpr auto kDeadlockGuard = std::chrono::seconds(30);

// Takes the future by reference and only waits, so the caller can still call get() on it
// afterwards.
template <class T>
bool arrives(std::future<T>& future) {
  return future.wait_for(kDeadlockGuard) == std::future_status::ready;
}

// Linux limits a thread name to 16 bytes including the terminator. The zeroed array gives an empty
// string if the name cannot be read.
std::string kernel_name_of_this_thread() {
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

TEST(Runtime, TwoLongBlockingJobsDoNotHoldUpAThird) {
  Runtime runtime;
  std::latch both_long_jobs_running(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> third_ran;
  std::atomic<int> long_jobs_finished{0};

  for (int job = 0; job < 2; ++job) {
    // Each job copies the shared_future, because several threads may wait on the same result only
    // through their own copies.
    runtime.spawn_blocking([&, released] {
      both_long_jobs_running.count_down();
      released.wait();
      ++long_jobs_finished;
    });
  }
  // Both long jobs must occupy a thread before the third is submitted; otherwise it might simply
  // run first and prove nothing.
  both_long_jobs_running.wait();
  runtime.spawn_blocking([&] { third_ran.set_value(); });

  auto third = third_ran.get_future();
  ASSERT_TRUE(arrives(third));
  EXPECT_EQ(long_jobs_finished.load(), 0);
  // Must come before shutdown(), which waits for the two jobs that are blocked on this promise.
  release.set_value();
  runtime.shutdown();
  EXPECT_EQ(long_jobs_finished.load(), 2);
}

TEST(Runtime, TasksRunOnNamedWorkersAndBlockingJobsOnNamedPoolThreads) {
  Runtime runtime;
  std::promise<std::string> task_thread;
  std::promise<std::string> job_thread;
  runtime.spawn([&] { task_thread.set_value(kernel_name_of_this_thread()); });
  runtime.spawn_blocking([&] { job_thread.set_value(kernel_name_of_this_thread()); });
  EXPECT_EQ(task_thread.get_future().get(), "qb-async");
  EXPECT_EQ(job_thread.get_future().get(), "qb-blocking");
}

TEST(Runtime, TimersOfTheIoContextFire) {
  Runtime runtime;
  boost::asio::steady_timer timer(runtime.io_context(), std::chrono::milliseconds(1));
  std::promise<bool> fired;
  // The handler also runs with an error if the wait is cancelled, so only a real expiry yields
  // true.
  timer.async_wait([&](const boost::system::error_code& error) { fired.set_value(!error); });
  auto outcome = fired.get_future();
  ASSERT_TRUE(arrives(outcome));
  EXPECT_TRUE(outcome.get());
}

TEST(Runtime, AFailingJobLeavesThePoolServing) {
  // With a cap of one there is no spare pool thread: the later job runs only if the throwing one
  // gave its place back.
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_thread_cap = 1});
  runtime.spawn_blocking([] { throw std::runtime_error("job failed"); });
  runtime.spawn([] { throw std::runtime_error("task failed"); });
  std::promise<void> job_after;
  std::promise<void> task_after;
  runtime.spawn_blocking([&] { job_after.set_value(); });
  runtime.spawn([&] { task_after.set_value(); });
  auto job = job_after.get_future();
  auto task = task_after.get_future();
  EXPECT_TRUE(arrives(job));
  EXPECT_TRUE(arrives(task));
}

TEST(Runtime, AtTheCapJobsWaitForAFreeThreadAndAllRun) {
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_thread_cap = 1});
  std::vector<int> order;
  std::mutex order_mutex;
  for (int job = 0; job < 5; ++job) {
    // The job number is captured by value because the loop variable changes before a queued job
    // runs. One thread at a time makes the order match submission, 0 to 4.
    runtime.spawn_blocking([&, job] {
      std::lock_guard lock(order_mutex);
      order.push_back(job);
    });
  }
  runtime.shutdown();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Runtime, IdlePoolThreadsRetireAndNewOnesStartOnDemand) {
  // The 20 ms pause far exceeds the 1 ms idle limit, so rounds after the first normally find no
  // waiting thread.
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_idle_timeout = std::chrono::milliseconds(1)});
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    runtime.spawn_blocking([&] { ran.set_value(); });
    auto done = ran.get_future();
    ASSERT_TRUE(arrives(done)) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the thread retire
  }
}

TEST(Runtime, ShutdownFinishesGivenBlockingJobsIsIdempotentAndDropsLaterWork) {
  Runtime runtime;
  std::atomic<int> finished{0};
  for (int job = 0; job < 8; ++job) {
    runtime.spawn_blocking([&] {
      std::this_thread::yield();
      ++finished;
    });
  }
  runtime.shutdown();
  EXPECT_EQ(finished.load(), 8);
  runtime.shutdown();
  // Work given after shutdown is discarded without an error, so the count stays at 8.
  runtime.spawn_blocking([&] { ++finished; });
  runtime.spawn([&] { ++finished; });
  EXPECT_EQ(finished.load(), 8);
}

}  // namespace
}  // namespace qb
