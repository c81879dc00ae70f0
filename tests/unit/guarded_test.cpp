/*
 * Checks how a guarded value is handed out through lock() and when a failure makes it unavailable
 * for good. A holder that is left by an exception poisons the state, and later locks then yield
 * the sentence given at construction instead of the value. Exceptions that do not leave the
 * holder's scope, or that were already in flight when the lock was taken, must not poison.
 */
#include "base/guarded.hpp"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qb {
namespace {

// Changes the value before throwing, so the exception destroys the lock holder with the update
// half done. If the lock were refused, ASSERT_TRUE would return without throwing and the caller's
// EXPECT_THROW would fail.
void throw_while_holding(Guarded<std::vector<int>>& state) {
  auto held = state.lock();
  ASSERT_TRUE(held);
  held->push_back(1);
  throw std::runtime_error("holder failed halfway");
}

TEST(Guarded, LockHandsOutTheValueAndReleasesAtScopeEnd) {
  Guarded<std::vector<int>> state{"The list is unavailable.", std::vector<int>{7}};
  {
    auto held = state.lock();
    ASSERT_TRUE(held);
    held->push_back(8);
  }
  // Locking from a second thread shows that the inner scope really released: with the lock still
  // held, this thread would block and join() would not return.
  std::thread other([&] {
    auto held = state.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, (std::vector<int>{7, 8}));
  });
  other.join();
  EXPECT_FALSE(state.poisoned());
}

TEST(Guarded, HolderLeavingByExceptionPoisonsTheStateWithItsSentence) {
  Guarded<std::vector<int>> state{"The menu bar state is unavailable."};
  EXPECT_THROW(throw_while_holding(state), std::runtime_error);

  EXPECT_TRUE(state.poisoned());
  // The second attempt shows that being refused once does not clear the poison.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto held = state.lock();
    EXPECT_FALSE(held);
    EXPECT_EQ(held.error(), "The menu bar state is unavailable.");
    EXPECT_EQ(std::move(held).take_error().message, "The menu bar state is unavailable.");
  }
}

TEST(Guarded, PoisoningOneStateLeavesOthersUsable) {
  Guarded<std::vector<int>> failed{"The first state is unavailable."};
  Guarded<std::vector<int>> healthy{"The second state is unavailable."};
  EXPECT_THROW(throw_while_holding(failed), std::runtime_error);

  auto held = healthy.lock();
  ASSERT_TRUE(held);
  held->push_back(3);
  EXPECT_FALSE(healthy.poisoned());
}

TEST(Guarded, ExceptionCaughtInsideTheHolderDoesNotPoison) {
  Guarded<int> state{"The counter is unavailable.", 0};
  {
    auto held = state.lock();
    ASSERT_TRUE(held);
    try {
      throw std::runtime_error("handled here");
    } catch (const std::runtime_error&) {
      *held = 1;
    }
  }
  auto held = state.lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, 1);
}

// The destructor of cleanup runs while the exception is in flight, both when it takes the lock and
// when it releases it. Merely asking whether an exception is active at release would therefore
// poison the state wrongly; what counts is whether one began while the lock was held.
TEST(Guarded, LockTakenDuringUnwindingOfAnotherFailureDoesNotPoison) {
  Guarded<int> state{"The counter is unavailable.", 0};
  struct TouchesStateOnDestruction {
    Guarded<int>& state;
    ~TouchesStateOnDestruction() {
      auto held = state.lock();
      if (held) *held = 5;
    }
  };
  try {
    TouchesStateOnDestruction cleanup{state};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  auto held = state.lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, 5);
}

}  // namespace
}  // namespace qb
