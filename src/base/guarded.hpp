#pragma once
// Shared state behind a mutex that remembers when a holder left by an exception. After that the
// state is "poisoned": every later lock answers the fixed sentence given at the declaration
// (for example "The menu bar state is unavailable.") instead of handing out half-updated data.
//
//   Guarded<TrayState> tray{"The menu bar state is unavailable."};
//   auto state = tray.lock();
//   if (!state) return std::move(state).take_error();
//   state->title = "...";

#include <atomic>
#include <cassert>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace qb {

template <class T>
class Guarded {
 public:
  // A held lock, or the poison sentence when the state is unavailable. Releases at scope end.
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    ~Lock() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true, std::memory_order_relaxed);
      }
    }

    bool ok() const { return lock_.owns_lock(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return owner_->poisoned_sentence_; }
    Error take_error() && { return Error{owner_->poisoned_sentence_}; }

    T& operator*() {
      assert(ok());
      return owner_->value_;
    }
    T* operator->() {
      assert(ok());
      return &owner_->value_;
    }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  template <class... Args>
  explicit Guarded(std::string poisoned_sentence, Args&&... args)
      : poisoned_sentence_(std::move(poisoned_sentence)), value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the mutex; a poisoned state is answered without handing out the value.
  Lock lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) lock.unlock();
    return Lock(this, std::move(lock));
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }
  const std::string& poisoned_sentence() const { return poisoned_sentence_; }

 private:
  const std::string poisoned_sentence_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace qb
