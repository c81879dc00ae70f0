/*
 * Starts a program with posix_spawn, collects its two output streams and turns the ways a run can
 * end into a result or an error. The three public functions are layers over
 * command_output_until_stopped, which holds the whole run: open pipes, spawn, close the parent's
 * write ends, start the readers, poll, then collect. Each reader shares a small locked state with
 * the calling thread, and its bytes may be taken only after a successful wait. Once a poll has
 * reaped the child, its process id is not used again.
 */
#include "platform/system/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace qb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// How long the readers may still take once the child is gone and the limit has run out.
constexpr auto kReaderGrace = std::chrono::milliseconds(500);

// Code 2, for example, gives "No such file or directory (os error 2)".
std::string system_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// One end of a pipe, closed when dropped.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(int fd) : fd_(fd) {}
  // The source is left at -1, so that exactly one object closes the descriptor.
  PipeEnd(PipeEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second reset, or the destructor after a reset, do nothing; closing the same number
    // twice could hit a descriptor opened in between.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  PipeEnd read;
  PipeEnd write;
};

Result<Pipe> open_pipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is created, so a program started by another thread at that
  // moment does not inherit a write end and hold back end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  return Pipe{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

// Ties the action list to a scope, so it is destroyed on each return path of spawn_child.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads the pipe until end of file, then closes it.
Result<std::string> read_pipe(PipeEnd pipe) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(pipe.get(), buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      // End of file comes once the last copy of the write end is closed, including copies held by
      // the child's own children.
      return bytes;
    } else if (errno != EINTR) {
      // An interrupted read goes round again; other errors discard the bytes read so far.
      return fail(system_error_text(errno));
    }
  }
}

// What one reader thread hands back. The thread is detached: it may outlive the run when
// something the child started keeps the pipe open.
class PipeReader {
 public:
  static Result<std::shared_ptr<PipeReader>> start(PipeEnd pipe) {
    auto reader = std::make_shared<PipeReader>();
    try {
      // The thread holds its own shared pointer, so the state stays valid if the caller gives up
      // first. The lambda is mutable because the pipe is moved out of it.
      std::thread([reader, pipe = std::move(pipe)]() mutable { reader->run(std::move(pipe)); }).detach();
    } catch (const std::system_error& failure) {
      return fail(system_error_text(failure.code().value()));
    }
    return reader;
  }

  // Waits until the reader has finished or `deadline` has passed; true when finished.
  bool wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a reader that finished before the wait began.
    // With a deadline already past, it still answers true for a finished reader.
    return finished_cv_.wait_until(lock, deadline, [&] { return finished_; });
  }

  // The bytes read, or why there are none; only after wait_until answered true.
  Result<std::string> take(std::string_view stream) {
    std::lock_guard lock(mutex_);
    if (panicked_) return fail(fmt::format("command {} reader panicked", stream));
    // Moves the outcome out, so it can be taken once; before the reader has finished there is none
    // to dereference.
    return std::move(*outcome_);
  }

 private:
  void run(PipeEnd pipe) {
    std::optional<Result<std::string>> outcome;
    bool panicked = false;
    // An exception leaving a detached thread would end the whole process, so even a failed
    // allocation is turned into a flag.
    try {
      outcome.emplace(read_pipe(std::move(pipe)));
    } catch (...) {
      panicked = true;
    }
    // Locked only after the reading is over; holding the mutex during a blocking read would keep
    // wait_until from returning at its deadline.
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    panicked_ = panicked;
    finished_ = true;
    finished_cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  bool panicked_ = false;
  std::optional<Result<std::string>> outcome_;
};

// "PATH=/bin" gives "PATH"; an entry without "=" is its own name, because substr accepts npos as
// length.
std::string_view environment_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The caller's environment with `overrides` in place of the entries of the same names.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = environment_name(*entry);
    const bool overridden = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& replacement) {
      return environment_name(replacement) == name;
    });
    if (!overridden) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  return entries;
}

Result<pid_t> spawn_child(const ChildCommand& command, const Pipe& out, const Pipe& err) {
  SpawnActions actions;
  // The duplicates on descriptors 1 and 2 lose the close-on-exec flag, so they survive the start
  // while the original pipe ends do not.
  posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);

  std::vector<std::string> words;
  words.push_back(command.program.string());
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not grow or go away before
  // posix_spawn returns. The same holds for `envp` and `environment`.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment = child_environment(command.environment_overrides);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // This variant does not search PATH, so the program must be given as a path. It returns the
  // error number instead of setting errno.
  const int started = posix_spawn(&pid, words.front().c_str(), actions.get(), nullptr, argv.data(), envp.data());
  if (started != 0) return fail(system_error_text(started));
  return pid;
}

// Waits for the child to end; the error of a failed wait.
Result<int> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(system_error_text(errno));
  }
  return status;
}

// For paths that already have an error to report, so its own failures are dropped. The wait keeps
// the killed child from staying behind as a zombie.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  (void)reap(pid);
}

}  // namespace

std::string ChildCommand::description() const {
  // Texts that are not UTF-8 are shown as they are; the log writer replaces invalid sequences.
  std::string text = program.string();
  for (const auto& argument : arguments) text += " " + argument;
  return text;
}

// An absent exit code is not equal to 0, so a child ended by a signal has not succeeded.
bool ProcessOutput::succeeded() const { return exit_code() == 0; }

std::optional<int> ProcessOutput::exit_code() const {
  if (!WIFEXITED(wait_status)) return std::nullopt;
  return WEXITSTATUS(wait_status);
}

Result<ProcessOutput> command_output_until_stopped(const ChildCommand& command, std::chrono::seconds limit,
                                                   const std::function<PollDecision()>& progress) {
  const std::string timed_out = fmt::format("{} exceeded {} seconds", command.description(), limit.count());
  auto out = open_pipe();
  if (!out) return std::move(out).take_error();
  auto err = open_pipe();
  if (!err) return std::move(err).take_error();

  auto pid = spawn_child(command, *out, *err);
  if (!pid) return std::move(pid).take_error();
  // The parent's copies must go once the child has its own, or the readers would never see end of
  // file.
  out->write.reset();
  err->write.reset();

  auto stdout_reader = PipeReader::start(std::move(out->read));
  if (!stdout_reader) {
    kill_and_reap(*pid);
    return std::move(stdout_reader).take_error();
  }
  auto stderr_reader = PipeReader::start(std::move(err->read));
  if (!stderr_reader) {
    // The first reader is already running detached; it ends by itself when the killed child's end
    // of the pipe closes.
    kill_and_reap(*pid);
    return std::move(stderr_reader).take_error();
  }
  // Both waits share one point in time, so waiting for two readers takes no longer than waiting
  // for one.
  auto wait_for_readers = [&](Clock::time_point deadline) {
    const bool stdout_done = (*stdout_reader)->wait_until(deadline);
    const bool stderr_done = (*stderr_reader)->wait_until(deadline);
    return stdout_done && stderr_done;
  };
  // Kills the child, waits for it and gives the readers a short grace.
  auto end_child = [&]() -> Result<void> {
    if (::kill(*pid, SIGKILL) != 0) return fail(system_error_text(errno));
    auto reaped = reap(*pid);
    if (!reaped) return std::move(reaped).take_error();
    wait_for_readers(Clock::now() + kReaderGrace);
    return {};
  };

  const auto started = Clock::now();
  const auto deadline = started + limit;
  int status = 0;
  for (;;) {
    const pid_t polled = ::waitpid(*pid, &status, WNOHANG);
    // Tested before the limit, so a child that has ended by the time of the poll counts as
    // finished even if the limit has just passed.
    if (polled == *pid) break;
    if (polled < 0) {
      if (errno == EINTR) continue;
      // Saved first, because the kill and the waits below can overwrite errno.
      const int poll_error = errno;
      kill_and_reap(*pid);
      wait_for_readers(Clock::now() + kReaderGrace);
      return fail(system_error_text(poll_error));
    }
    // With a limit of 0, a child still running at the first poll is killed before `progress` is
    // ever called.
    if (Clock::now() - started >= limit) {
      QB_TRY(end_child());
      return fail(timed_out);
    }
    // Runs on the calling thread between polls, so a slow step delays the next look at the child
    // and at the limit.
    if (progress() == PollDecision::stop) {
      QB_TRY(end_child());
      return fail(fmt::format("{} was stopped", command.description()));
    }
    std::this_thread::sleep_for(kPollInterval);
  }

  // Something the child started may hold the pipes open: the readers get what is left of the
  // limit, and never less than a short grace.
  const auto readers_deadline = std::max(deadline, Clock::now() + kReaderGrace);
  if (!(*stdout_reader)->wait_until(readers_deadline)) return fail(timed_out);
  auto stdout_bytes = (*stdout_reader)->take("stdout");
  if (!stdout_bytes) return std::move(stdout_bytes).take_error();
  if (!(*stderr_reader)->wait_until(readers_deadline)) return fail(timed_out);
  auto stderr_bytes = (*stderr_reader)->take("stderr");
  if (!stderr_bytes) return std::move(stderr_bytes).take_error();
  return ProcessOutput{status, std::move(stdout_bytes).value(), std::move(stderr_bytes).value()};
}

Result<ProcessOutput> command_output_with_progress(const ChildCommand& command, std::chrono::seconds limit,
                                                   const std::function<void()>& progress) {
  // Capturing by reference is enough here, because the callback is used only while this call is
  // running.
  return command_output_until_stopped(command, limit, [&] {
    progress();
    return PollDecision::keep_running;
  });
}

Result<ProcessOutput> command_output_with_timeout(const ChildCommand& command, std::chrono::seconds limit) {
  // Passes a callback that does nothing, since calling an empty std::function would throw.
  return command_output_with_progress(command, limit, [] {});
}

}  // namespace qb
