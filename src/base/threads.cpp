/*
 * Starts POSIX threads that know their own name. spawn_named_thread packs the name and the work
 * into a heap block; the entry function takes the block over, keeps the name in thread-local
 * storage, gives the kernel a short form and then runs the work. The caller gets a NamedThread
 * whose handle is emptied by a join, a detach or a move, so no thread is joined twice.
 */
#include "base/threads.hpp"

#include <array>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "base/log.hpp"

namespace qb {
namespace {

constexpr std::size_t kKernelNameLimit = 15;

struct ShortName {
  std::string_view full;
  std::string_view kernel;
};

// Looked up before the general rule, which would cut "quorbital-local-tts-queue" to
// "qb-local-tts-qu". Each short form must itself fit kKernelNameLimit, since the lookup returns it
// uncut.
constexpr std::array kShortNames{
    ShortName{"quorbital-notification-sound", "qb-notif-sound"},
    ShortName{"quorbital-local-auto-stt", "qb-auto-stt"},
    ShortName{"quorbital-local-tts", "qb-tts"},
    ShortName{"quorbital-local-tts-queue", "qb-tts-queue"},
    ShortName{"quorbital-local-audio-playback", "qb-playback"},
    ShortName{kContextBuilderThreadName, "qb-context"},
};

thread_local std::string current_name;

std::string system_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_on_character_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte dropped; while it is a continuation byte, the cut lies inside a
  // character. With a two-byte character at bytes 14 and 15, end moves from 15 to 14.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void* run_named_thread(void* raw_start) {
  // Takes over the pointer that spawn_named_thread releases, so the block is freed when this
  // function returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw_start));
  current_name = std::move(start->name);
  const std::string kernel_name = kernel_thread_name(current_name);
  if (int code = pthread_setname_np(pthread_self(), kernel_name.c_str()); code != 0) {
    log::warn("platform::threads", "Unable to name thread {} as {}: {}", current_name, kernel_name,
              system_error_text(code));
  }
  try {
    start->work();
  } catch (const std::exception& failure) {
    log::error("platform::threads", "Thread {} ended by an exception: {}", current_name, failure.what());
    std::terminate();
  } catch (...) {
    log::error("platform::threads", "Thread {} ended by an exception", current_name);
    std::terminate();
  }
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { initialized_ = pthread_attr_init(&attributes_) == 0; }
  ~ThreadAttributes() {
    if (initialized_) pthread_attr_destroy(&attributes_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  bool initialized() const { return initialized_; }
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_{};
  bool initialized_ = false;
};

}  // namespace

// Outside the table, "quorbital-async" becomes "qb-async", and a name without the prefix is only
// cut.
std::string kernel_thread_name(std::string_view full_name) {
  for (const auto& known : kShortNames) {
    if (known.full == full_name) return std::string(known.kernel);
  }
  constexpr std::string_view kLongPrefix = "quorbital-";
  if (full_name.starts_with(kLongPrefix)) {
    return cut_on_character_boundary("qb-" + std::string(full_name.substr(kLongPrefix.size())), kKernelNameLimit);
  }
  return cut_on_character_boundary(full_name, kKernelNameLimit);
}

// The view points into the calling thread's own storage, so it must not be used after that thread
// ends.
std::string_view current_thread_name() { return current_name; }

NamedThread::NamedThread(NamedThread&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // Overwriting a live handle would leave its thread with nobody to join it, so the assignment
    // first waits for that thread to end.
    if (joinable()) join();
    handle_ = std::exchange(other.handle_, std::nullopt);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (joinable()) join();
}

void NamedThread::join() {
  if (!handle_) return;
  pthread_join(*handle_, nullptr);
  handle_.reset();
}

void NamedThread::detach() {
  if (!handle_) return;
  pthread_detach(*handle_);
  handle_.reset();
}

Result<NamedThread> spawn_named_thread(std::string full_name, std::function<void()> work,
                                       std::optional<std::size_t> stack_size) {
  ThreadAttributes attributes;
  if (!attributes.initialized()) return fail(system_error_text(ENOMEM));
  if (stack_size) {
    if (int code = pthread_attr_setstacksize(attributes.get(), *stack_size); code != 0) {
      return fail(system_error_text(code));
    }
  }
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(full_name), std::move(work)});
  pthread_t handle{};
  // pthread calls return the error code instead of setting errno. When creation fails, no thread
  // has seen the block and start frees it on return.
  if (int code = pthread_create(&handle, attributes.get(), run_named_thread, start.get()); code != 0) {
    return fail(system_error_text(code));
  }
  start.release();  // now owned by the new thread
  return NamedThread(handle);
}

}  // namespace qb
