/*
 * Runs short callbacks on a few threads that share one io_context, and long jobs on a pool that
 * adds a thread when the idle ones cannot cover the queue. Pool threads take jobs from a common
 * queue and retire after the idle timeout, leaving their handles for a later submit or the
 * shutdown to join. The queue, thread lists, idle count and stop flag change only under the pool's
 * mutex.
 */
#include "base/runtime.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include <boost/asio/post.hpp>

#include "base/log.hpp"

namespace qb {
namespace {

constexpr std::string_view kLogTarget = "platform::runtime";

std::size_t worker_count(std::size_t requested) {
  if (requested > 0) return requested;
  // hardware_concurrency returns 0 when the count is unknown, which gives 2; 3 processors give 3
  // and 16 give 4.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

// An exception leaving a task would pass through io_.run() to the thread's entry function, which
// ends the process; caught here, it costs only that task or job.
void run_reporting_failure(const std::function<void()>& work, std::string_view what) {
  try {
    work();
  } catch (const std::exception& failure) {
    log::error(kLogTarget, "A {} ended by an exception: {}", what, failure.what());
  } catch (...) {
    log::error(kLogTarget, "A {} ended by an exception", what);
  }
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : keep_running_(boost::asio::make_work_guard(io_)),
      blocking_(options.blocking_thread_cap, options.blocking_idle_timeout) {
  const std::size_t count = worker_count(options.worker_threads);
  for (std::size_t index = 0; index < count; ++index) {
    auto worker = spawn_named_thread("quorbital-async", [this] { io_.run(); });
    if (!worker) {
      log::error(kLogTarget, "Unable to start an asynchronous runtime worker: {}", worker.error());
      continue;
    }
    workers_.push_back(std::move(worker).value());
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  boost::asio::post(io_, [task = std::move(task)] { run_reporting_failure(task, "runtime task"); });
}

void Runtime::spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }

void Runtime::shutdown() {
  std::lock_guard guard(shutdown_mutex_);
  if (shut_down_) return;
  shut_down_ = true;
  keep_running_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  blocking_.shut_down();
}

Runtime::BlockingPool::BlockingPool(std::size_t cap, std::chrono::milliseconds idle_timeout)
    : cap_(std::max<std::size_t>(cap, 1)), idle_timeout_(idle_timeout) {}

void Runtime::BlockingPool::submit(std::function<void()> job) {
  join_retired();
  std::lock_guard lock(mutex_);
  if (stopping_) {
    log::debug(kLogTarget, "A blocking job arrived after shutdown and was dropped");
    return;
  }
  jobs_.push_back(std::move(job));
  // idle_ still counts threads that were notified but have not woken. With one idle thread, a
  // second job queued before it wakes makes 2 > 1 and leads to a new thread.
  if (jobs_.size() <= idle_) {
    wake_.notify_one();
    return;
  }
  if (threads_.size() >= cap_) return;  // every thread is busy: the job waits for the first free one
  // The thread needs its own list position, which stays valid while other entries come and go.
  // serve() first waits for mutex_, held here, so the handle is in place before the thread can
  // move it.
  auto slot = threads_.emplace(threads_.end());
  auto thread = spawn_named_thread("quorbital-blocking", [this, slot] { serve(slot); });
  if (!thread) {
    threads_.erase(slot);
    log::error(kLogTarget, "Unable to start a blocking pool thread: {}", thread.error());
    return;
  }
  *slot = std::move(thread).value();
}

void Runtime::BlockingPool::serve(std::list<NamedThread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      // Checked only when the queue is empty, so jobs accepted before the stop still run.
      if (stopping_) return;
      ++idle_;
      // Once stopping_ is set the predicate holds even on a timeout, so no thread erases itself
      // from threads_ after shut_down has swapped the list away.
      const bool has_work = wake_.wait_for(lock, idle_timeout_, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!has_work) {
        // Idle too long: leave the pool in the same critical section, so that a job arriving
        // next is never counted against this thread.
        retired_.push_back(std::move(*self));
        threads_.erase(self);
        return;
      }
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    run_reporting_failure(job, "blocking job");
    lock.lock();
  }
}

void Runtime::BlockingPool::join_retired() {
  std::vector<NamedThread> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(retired_);
  }
  for (auto& thread : finished) thread.join();
}

void Runtime::BlockingPool::shut_down() {
  std::list<NamedThread> running;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    running.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : running) thread.join();
  join_retired();
}

}  // namespace qb
