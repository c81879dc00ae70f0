/*
 * Checks the lock that keeps service operations from overlapping. Copies of a manager share one
 * lock, so an operation on one copy waits for a holder on another, and a holder that throws spoils
 * it for them all. Asking for the status stays outside the lock.
 */
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "supervised_service.hpp"

namespace qb {
namespace {

using testing_support::SupervisedService;

class OperationLock : public SupervisedService {};

TEST_F(OperationLock, AStartWaitsForTheHolderWhileStatusStillAnswers) {
  auto holder = manager_.lock_operation();
  ASSERT_TRUE(holder);
  std::atomic<bool> finished{false};
  const LocalServiceManager copy = manager_;
  auto start = std::async(std::launch::async, [&] {
    auto outcome = copy.start();
    finished = true;
    return outcome;
  });

  // Would hang if status took the lock, since this thread is holding it.
  auto status = manager_.status();
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->running);
  EXPECT_FALSE(finished) << "the start ran while another operation held the lock";

  { auto released = std::move(holder); }
  // The block above destroys the lock first; with it still held, this wait would not end.
  auto started = start.get();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->api_responding);
}

// The exception unwinds through the held lock, and its destruction during unwinding is what spoils
// it.
void fail_while_holding(const LocalServiceManager& manager) {
  auto operation = manager.lock_operation();
  ASSERT_TRUE(operation);
  throw std::runtime_error("installation step failed");
}

TEST_F(OperationLock, AHolderThatThrowsPoisonsTheLockForEveryCopy) {
  const LocalServiceManager copy = manager_;
  EXPECT_THROW(fail_while_holding(copy), std::runtime_error);
  // The failure happened through the copy, yet the original's operations are refused as well.
  for (auto outcome : {manager_.start(), manager_.stop(), manager_.restart(), copy.activate_profile("remote")}) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Local service operation lock is unavailable");
  }
  EXPECT_TRUE(manager_.status());
}

}  // namespace
}  // namespace qb
