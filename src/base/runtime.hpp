#pragma once
// The asynchronous runtime: one Asio io_context served by a few worker threads for short tasks
// and timers, and a blocking pool for work that may wait for a long time (files, processes,
// recognition). The blocking pool grows by one thread whenever every thread is busy, up to a cap,
// so a long job never holds up the next one; threads idle for a while retire.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/threads.hpp"

namespace qb {

struct RuntimeOptions {
  std::size_t worker_threads = 0;  // 0: between 2 and 4, after the processor count
  std::size_t blocking_thread_cap = 512;
  std::chrono::milliseconds blocking_idle_timeout = std::chrono::seconds(10);
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread. Work handed over after shutdown is dropped.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool. Work handed over after shutdown is dropped.
  void spawn_blocking(std::function<void()> job);

  // For timers and sockets of tasks.
  boost::asio::io_context& io_context() { return io_; }

  // Stops the workers (pending tasks are dropped), lets the blocking pool finish what it was
  // given and joins every thread. Idempotent; the destructor calls it. Never from a runtime thread.
  void shutdown();

 private:
  class BlockingPool {
   public:
    BlockingPool(std::size_t cap, std::chrono::milliseconds idle_timeout);
    void submit(std::function<void()> job);
    void shut_down();

   private:
    void serve(std::list<NamedThread>::iterator self);
    void join_retired();

    const std::size_t cap_;
    const std::chrono::milliseconds idle_timeout_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::list<NamedThread> threads_;
    std::vector<NamedThread> retired_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
  };

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
  std::vector<NamedThread> workers_;
  BlockingPool blocking_;
  std::mutex shutdown_mutex_;
  bool shut_down_ = false;
};

}  // namespace qb
