#pragma once
// When a listener tries again after a lost or failed connection, and when it warns once that a
// service has stopped answering. Pure bookkeeping over the instants it is given.

#include <chrono>
#include <optional>

namespace qb {

class ReconnectSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // An established stream ended after `connected_for`; the outage starts at `now`.
  void connection_ended(std::chrono::seconds connected_for, Clock::time_point now);
  // An attempt never reached the acknowledgement.
  void connection_failed();
  // True exactly once per outage: with the first check 15 whole seconds or more after the loss.
  bool outage_notice_due(Clock::time_point now);
  // How long to wait before the next attempt (at least 1 s while an outage notice is pending).
  std::chrono::milliseconds next_wait(Clock::time_point now) const;

 private:
  void double_backoff();

  std::chrono::milliseconds backoff_{std::chrono::seconds(2)};
  std::optional<Clock::time_point> outage_start_;
  bool outage_notified_ = false;
};

}  // namespace qb
