#pragma once
// Named threads. Each thread keeps its full name for log lines; the kernel, which holds at most
// 15 bytes, gets a fixed short form of it ("quorbital-notification-sound" → "qb-notif-sound").
// A name that the kernel refuses is logged and the thread runs on unnamed.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb {

// The name the context builder thread carries while it creates the generated application context.
inline constexpr std::string_view kContextBuilderThreadName = "quorbital-generated-context-builder";

// The kernel's name for a thread called `full_name`: the fixed short form of the known threads,
// else "qb-" in place of a leading "quorbital-", cut to 15 bytes on a character boundary.
std::string kernel_thread_name(std::string_view full_name);

// The full name of the calling thread, empty for threads not started by spawn_named_thread.
std::string_view current_thread_name();

// An owned running thread. A thread still joinable at destruction is joined.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();

  bool joinable() const { return handle_.has_value(); }
  void join();
  void detach();

 private:
  friend Result<NamedThread> spawn_named_thread(std::string, std::function<void()>, std::optional<std::size_t>);
  explicit NamedThread(pthread_t handle) : handle_(handle) {}

  std::optional<pthread_t> handle_;
};

// Starts `work` on a new thread called `full_name`, with a stack of `stack_size` bytes when given
// (the system default otherwise). The error says why the system refused the thread. An exception
// that escapes `work` is logged with the thread's name and ends the process.
Result<NamedThread> spawn_named_thread(std::string full_name, std::function<void()> work,
                                       std::optional<std::size_t> stack_size = std::nullopt);

}  // namespace qb
