#pragma once
// A one-way message channel between threads. The receiver learns when every sender is gone
// (`receive` gives nothing), and a sender learns when the receiver is gone (`send` fails), so a
// thread that ends early never leaves the other side waiting.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qb {

namespace channel_detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> messages;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }

  // Waits while the channel is full; false when the receiver is gone.
  bool send(T message) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->receiver_alive || state_->messages.size() < state_->capacity; });
    if (!state_->receiver_alive) return false;
    state_->messages.push_back(std::move(message));
    state_->changed.notify_all();
    return true;
  }

 private:
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
    state_->changed.notify_all();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->changed.notify_all();
  }

  // What waiting a while gave: a message, nothing yet, or the end of the channel.
  struct Waited {
    std::optional<T> message;
    bool closed = false;
  };
  // The next message if one comes within `timeout`.
  template <class Duration>
  Waited receive_for(Duration timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [&] { return !state_->messages.empty() || state_->senders == 0; });
    if (state_->messages.empty()) return Waited{std::nullopt, state_->senders == 0};
    T message = std::move(state_->messages.front());
    state_->messages.pop_front();
    state_->changed.notify_all();
    return Waited{std::move(message), false};
  }

  // The next message; nothing once the channel is empty and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->messages.empty() || state_->senders == 0; });
    if (state_->messages.empty()) return std::nullopt;
    T message = std::move(state_->messages.front());
    state_->messages.pop_front();
    state_->changed.notify_all();
    return message;
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qb
