#pragma once
// Stops one listener task from another thread without waiting for it: the task's coroutine runs
// on a strand and registers how to close whatever it is waiting on (a socket, a timer); `abort`
// marks the task stopped and runs that closer on the strand, so the pending wait ends at once.

#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

namespace qb {

class ListenerControl : public std::enable_shared_from_this<ListenerControl> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  explicit ListenerControl(boost::asio::any_io_executor executor) : strand_(boost::asio::make_strand(executor)) {}

  const Strand& strand() const { return strand_; }

  // Any thread; returns at once. Nothing is sent to the service.
  void abort();
  bool aborted() const { return aborted_.load(); }

  // While in scope, an abort closes what `close` names. Strand only.
  class Watch {
   public:
    Watch(ListenerControl& control, std::function<void()> close) : control_(control) {
      control_.close_ = std::move(close);
    }
    ~Watch() { control_.close_ = nullptr; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    ListenerControl& control_;
  };

 private:
  Strand strand_;
  std::atomic<bool> aborted_{false};
  std::function<void()> close_;
};

}  // namespace qb
