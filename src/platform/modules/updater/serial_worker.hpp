#pragma once
// One named thread that runs jobs in the order they were handed over; the jobs still queued run
// before the destructor returns.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/threads.hpp"

namespace qb {

class SerialWorker {
 public:
  explicit SerialWorker(std::string thread_name) : thread_name_(std::move(thread_name)) {}
  ~SerialWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // False when no thread could be started for the job.
  bool post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      auto started = spawn_named_thread(thread_name_, [this] { serve(); });
      if (!started) return false;
      thread_ = std::move(started).value();
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::string thread_name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  NamedThread thread_;
};

}  // namespace qb
