/*
 * Tracks two things for a listener: a retry delay that doubles with each failure, and an outage
 * clock that starts when an established stream is lost.
 */
#include "background_notifications/reconnect_schedule.hpp"

#include <algorithm>

namespace qb {
namespace {

constexpr std::chrono::milliseconds kInitialBackoff = std::chrono::seconds(2);
constexpr std::chrono::milliseconds kMaximumBackoff = std::chrono::seconds(60);
constexpr std::chrono::seconds kHealthyConnection{30};
constexpr std::chrono::seconds kOutageNoticeAfter{15};
constexpr std::chrono::milliseconds kShortestWait = std::chrono::seconds(1);

}  // namespace

// With a 2 s delay, a stream that lasted 10 s raises it to 4 s; one that lasted 30 s resets it.
void ReconnectSchedule::connection_ended(std::chrono::seconds connected_for, Clock::time_point now) {
  outage_start_ = now;
  outage_notified_ = false;
  if (connected_for >= kHealthyConnection) {
    backoff_ = kInitialBackoff;
  } else {
    double_backoff();
  }
}

void ReconnectSchedule::connection_failed() { double_backoff(); }

bool ReconnectSchedule::outage_notice_due(Clock::time_point now) {
  // A listener that never connected has no outage start, hence no notice.
  if (!outage_start_ || outage_notified_) return false;
  if (std::chrono::duration_cast<std::chrono::seconds>(now - *outage_start_) < kOutageNoticeAfter) return false;
  outage_notified_ = true;
  return true;
}

std::chrono::milliseconds ReconnectSchedule::next_wait(Clock::time_point now) const {
  if (!outage_start_ || outage_notified_) return backoff_;
  // Wakes in time for the notice: 12 s into an outage, an 8 s delay is cut to 3 s.
  auto until_notice = std::chrono::duration_cast<std::chrono::milliseconds>(*outage_start_ + kOutageNoticeAfter - now);
  return std::max(std::min(backoff_, until_notice), kShortestWait);
}

// From 2 s: 4, 8, 16, 32, then 60.
void ReconnectSchedule::double_backoff() { backoff_ = std::min(backoff_ * 2, kMaximumBackoff); }

}  // namespace qb
