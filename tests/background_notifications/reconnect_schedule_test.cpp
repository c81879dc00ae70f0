/*
 * Checks the waits between connection attempts and the moment an outage notice is due. The tests
 * pass in their own time points and never sleep, so a minute of back-off runs at once. Each one
 * reports how a connection went, asks for the next wait, and moves its clock by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "background_notifications/reconnect_schedule.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;
using Clock = ReconnectSchedule::Clock;

// Replays a listener whose every attempt fails at once, as "4s", "notice", ... entries.
std::vector<std::string> replay_failures(ReconnectSchedule& schedule, Clock::time_point& now, int attempts) {
  // The clock moves by the wait before the failure is reported, as in a real attempt. Both the
  // schedule and the clock are references, so the caller can carry on from where the replay
  // stopped.
  std::vector<std::string> steps;
  for (int i = 0; i < attempts; ++i) {
    auto wait = schedule.next_wait(now);
    steps.push_back(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + "s");
    now += wait;
    schedule.connection_failed();
    if (schedule.outage_notice_due(now)) steps.push_back("notice");
  }
  return steps;
}

TEST(ReconnectSchedule, NeverReachedServiceBacksOffToAMinuteWithoutNotice) {
  ReconnectSchedule schedule;
  auto now = Clock::now();
  // The first failure already doubles the 2 s base, which is why the list starts at 4 s.
  schedule.connection_failed();
  EXPECT_FALSE(schedule.outage_notice_due(now));
  auto steps = replay_failures(schedule, now, 7);
  EXPECT_EQ(steps, (std::vector<std::string>{"4s", "8s", "16s", "32s", "60s", "60s", "60s"}));
}

TEST(ReconnectSchedule, LossAfterHealthyStreamWarnsOnceAfterFifteenSeconds) {
  ReconnectSchedule schedule;
  auto now = Clock::now();
  schedule.connection_ended(60s, now);
  EXPECT_FALSE(schedule.outage_notice_due(now));
  auto steps = replay_failures(schedule, now, 6);
  // 2 + 4 + 8 is 14 s, so the next wait is cut from 16 s to 1 s to reach the notice at 15 s. The
  // doubling goes on underneath, hence 32 s next.
  EXPECT_EQ(steps, (std::vector<std::string>{"2s", "4s", "8s", "1s", "notice", "32s", "60s"}));
}

TEST(ReconnectSchedule, ShortConnectionKeepsDoublingAndStartsANewOutage) {
  ReconnectSchedule schedule;
  auto now = Clock::now();
  schedule.connection_failed();
  schedule.connection_failed();  // back-off now 8 s
  // Ten seconds is too short to reset the back-off, but it does start the 15 s count.
  schedule.connection_ended(10s, now);
  EXPECT_EQ(schedule.next_wait(now), 15s);  // doubled to 16 s, but the notice is due in 15 s
  now += 15s;
  EXPECT_TRUE(schedule.outage_notice_due(now));
  EXPECT_FALSE(schedule.outage_notice_due(now + 60s));
  // Once the notice has been given, nothing shortens the wait and the full 16 s applies.
  EXPECT_EQ(schedule.next_wait(now), 16s);
  schedule.connection_ended(40s, now);
  // A connection of 40 s counts as healthy: the back-off returns to 2 s and a new notice can fall
  // due.
  EXPECT_EQ(schedule.next_wait(now), 2s);
  EXPECT_FALSE(schedule.outage_notice_due(now + 14s + 999ms));
  EXPECT_TRUE(schedule.outage_notice_due(now + 15s));
}

TEST(ReconnectSchedule, PendingNoticeNeverShortensWaitBelowOneSecond) {
  ReconnectSchedule schedule;
  auto now = Clock::now();
  schedule.connection_ended(60s, now);
  // Only 200 ms are left until the notice, yet the wait stays at 1 s. The next line asks when the
  // notice is overdue, where the remaining time would be negative.
  EXPECT_EQ(schedule.next_wait(now + 14s + 800ms), 1s);
  EXPECT_EQ(schedule.next_wait(now + 30s), 1s);
}

}  // namespace
}  // namespace qb
