/*
 * Keeps the loaded jobs in memory and runs them from a single-threaded poll loop. The loop wakes
 * for a client on the listening socket, for ended children through a signalfd, or by timeout for
 * restarts that are due. run_daemon must take the lock, block SIGCHLD and open the signalfd before
 * the loop forks its first job. Jobs exist only in jobs_, so a daemon that has served a request
 * and holds none has nothing left to do and exits.
 */
#include "supervisor_daemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "job_definition.hpp"

namespace agentd {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr auto kRestartInterval = std::chrono::seconds(1);
constexpr auto kTermGrace = std::chrono::seconds(3);
constexpr auto kIdleWithoutJobs = std::chrono::seconds(10);
constexpr timeval kRequestReadLimit{2, 0};
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";

struct Job {
  JobDefinition definition;
  // 0 while no process runs; otherwise also the id of the job's process group, because the child
  // calls setsid.
  pid_t pid = 0;
  Clock::time_point last_start{};
  // Set only while a keep_alive job waits for its next start.
  std::optional<Clock::time_point> restart_at;
};

// The three fields that the client's relay reads back.
json answer(int exit_code, std::string out = {}, std::string err = {}) {
  return {{"exit", exit_code}, {"stdout", std::move(out)}, {"stderr", std::move(err)}};
}

// Builds the environment from nothing instead of passing on the daemon's own. Later writes win, so
// a job that sets PATH or HOME replaces the default.
std::vector<std::string> job_environment(const JobDefinition& job) {
  std::map<std::string, std::string> values;
  if (const passwd* user = ::getpwuid(::getuid())) {
    values["HOME"] = user->pw_dir;
    values["USER"] = user->pw_name;
    values["LOGNAME"] = user->pw_name;
  }
  values["PATH"] = kDefaultPath;
  for (const auto& [name, value] : job.environment) values[name] = value;
  std::vector<std::string> lines;
  for (const auto& [name, value] : values) lines.push_back(name + "=" + value);
  return lines;
}

int open_output(const std::string& path) {
  // O_APPEND lets stdout and stderr name the same file without overwriting each other. O_CLOEXEC
  // closes the original descriptor at exec, while the copies made by dup2 stay open.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Forks the job into its own session and process group; the child's failures end it with 127.
pid_t spawn_job(const JobDefinition& job) {
  std::vector<std::string> environment = job_environment(job);
  // envp and argv hold pointers into the strings of environment and words, so both vectors are
  // complete before the pointers are taken and must live until exec. execve does not search PATH,
  // so the first argument has to be a path to the program.
  std::vector<char*> envp;
  for (auto& line : environment) envp.push_back(line.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = job.program_arguments;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  // The parent leaves here, also with -1 when the fork failed; start deals with that case.
  if (pid != 0) return pid;
  // The blocked SIGCHLD and the ignored SIGPIPE would both survive execve, so they are reset for
  // the job.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::setsid();
  const int input = ::open("/dev/null", O_RDONLY);
  const int output = open_output(job.stdout_path);
  const int errors = open_output(job.stderr_path);
  if (input < 0 || output < 0 || errors < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
      ::dup2(errors, 2) < 0) {
    ::_exit(127);
  }
  // The outputs are already open, so a relative output path is resolved against the daemon's
  // directory, but a relative program path against the job's.
  if (!job.working_directory.empty() && ::chdir(job.working_directory.c_str()) != 0) ::_exit(127);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

class Daemon {
 public:
  explicit Daemon(Descriptor listener, Descriptor children) : listener_(std::move(listener)), children_(std::move(children)) {}

  int run() {
    auto idle_since = Clock::now();
    for (;;) {
      pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {children_.get(), POLLIN, 0}};
      const int ready = ::poll(watched, 2, poll_timeout_ms());
      // An interrupted poll leaves revents at 0, so the round goes straight on to the timed work.
      if (ready < 0 && errno != EINTR) return 1;
      // Children are reaped before a request is served, so a print in the same round does not
      // report a process as running whose end was already signalled.
      if (watched[1].revents & POLLIN) reap_children();
      if (watched[0].revents & POLLIN) {
        serve_one();
        idle_since = Clock::now();
        // Ends the daemon right after the bootout of the last job, or after a first request that
        // loads nothing. Before a request has been read, the idle limit below applies instead.
        if (jobs_.empty() && served_any_) return 0;
      }
      restart_due_jobs();
      if (jobs_.empty() && Clock::now() - idle_since >= kIdleWithoutJobs) return 0;
    }
  }

 private:
  // Sleeps until the nearest restart but at most 1000 ms: one due in 250 ms gives 250, an overdue
  // one gives 0. The upper bound also gets the idle limit checked while nothing happens.
  int poll_timeout_ms() const {
    auto wait = std::chrono::milliseconds(1000);
    const auto now = Clock::now();
    for (const auto& [label, job] : jobs_) {
      if (!job.restart_at) continue;
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*job.restart_at - now);
      wait = std::max(std::chrono::milliseconds(0), std::min(wait, until));
    }
    return static_cast<int>(wait.count());
  }

  void start(Job& job) {
    job.restart_at.reset();
    job.last_start = Clock::now();
    job.pid = spawn_job(job.definition);
    // A failed fork is treated like a job that ended at once: keep_alive tries again a second
    // later.
    if (job.pid < 0) {
      job.pid = 0;
      if (job.definition.keep_alive) job.restart_at = job.last_start + kRestartInterval;
    }
  }

  void reap_children() {
    signalfd_siginfo info;
    // Pending SIGCHLDs merge into one, so the records do not tell how many children ended. They
    // are drained just to quiet poll, which relies on the descriptor being non-blocking, and
    // waitpid then collects children until none is left.
    while (::read(children_.get(), &info, sizeof info) == sizeof info) {
    }
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return;
      for (auto& [label, job] : jobs_) {
        if (job.pid != pid) continue;
        job.pid = 0;
        // Starts are kept at least a second apart. A job started at 0 s that ends at 0.3 s
        // restarts at 1 s; one that ends at 5 s is due at once, and restart_due_jobs picks it up
        // in the same round.
        if (job.definition.keep_alive) job.restart_at = std::max(Clock::now(), job.last_start + kRestartInterval);
      }
    }
  }

  void restart_due_jobs() {
    const auto now = Clock::now();
    for (auto& [label, job] : jobs_) {
      if (job.restart_at && *job.restart_at <= now) start(job);
    }
  }

  void serve_one() {
    Descriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    const auto uid = peer_uid(client.get());
    // A peer of another user, or one whose uid cannot be read, is dropped without a reply.
    if (!uid || *uid != ::getuid()) return;
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &kRequestReadLimit, sizeof kRequestReadLimit);
    const auto line = read_line(client.get());
    if (!line) return;
    served_any_ = true;
    json reply;
    // Invalid JSON, a missing field or a wrong type throws somewhere in parse or handle; here it
    // becomes a reply with code 64 and the daemon keeps running.
    try {
      reply = handle(json::parse(*line));
    } catch (const std::exception& failure) {
      reply = answer(64, {}, fmt::format("Malformed request: {}", failure.what()));
    }
    write_line(client.get(), reply.dump());
  }

  json handle(const json& request) {
    const std::string verb = request.at("verb").get<std::string>();
    if (verb == "bootstrap") return bootstrap(request.at("job").get<JobDefinition>());
    if (verb == "print") return print(request.at("label").get<std::string>(), request.at("target").get<std::string>());
    if (verb == "bootout") return bootout(request.at("label").get<std::string>());
    return answer(64, {}, fmt::format("Unknown request: {}", verb));
  }

  json bootstrap(JobDefinition definition) {
    if (jobs_.count(definition.label)) return answer(5, {}, "Bootstrap failed: 5: Input/output error");
    // The label is used as the key before the definition is moved away.
    Job& job = jobs_[definition.label];
    job.definition = std::move(definition);
    // Without run_at_load the job is registered but not started.
    if (job.definition.run_at_load) start(job);
    return answer(0);
  }

  json print(const std::string& label, const std::string& target) {
    const auto found = jobs_.find(label);
    if (found == jobs_.end()) {
      return answer(113, {}, fmt::format("Could not find service \"{}\" in domain for user gui: {}", label, ::getuid()));
    }
    const Job& job = found->second;
    std::string text = fmt::format("{} = {{\n", target);
    text += fmt::format("\tstate = {}\n", job.pid > 0 ? "running" : "not running");
    if (job.pid > 0) text += fmt::format("\tpid = {}\n", job.pid);
    text += fmt::format("\tprogram = {}\n}}\n", job.definition.program_arguments.front());
    return answer(0, std::move(text));
  }

  json bootout(const std::string& label) {
    const auto found = jobs_.find(label);
    if (found == jobs_.end()) return answer(3, {}, "Boot-out failed: 3: No such process");
    // The pid is copied first because erase destroys the job. With the entry gone, keep_alive
    // cannot bring the job back.
    const pid_t pid = found->second.pid;
    jobs_.erase(found);
    if (pid > 0) stop_process_group(pid);
    return answer(0);
  }

  // SIGTERM to the job's group, SIGKILL after the grace; returns once the job is reaped.
  static void stop_process_group(pid_t pid) {
    ::kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + kTermGrace;
    int status = 0;
    while (Clock::now() < deadline) {
      const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
      // ECHILD means that the child has already been reaped, so there is nothing left to wait for.
      if (reaped == pid || (reaped < 0 && errno == ECHILD)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  Descriptor listener_;
  Descriptor children_;
  std::map<std::string, Job> jobs_;
  bool served_any_ = false;
};

}  // namespace

int run_daemon(const SupervisorPaths& paths) {
  // Taken before the socket is touched, so that two daemons do not compete for its path. O_CLOEXEC
  // keeps the lock out of the jobs: a flock belongs to the open file, and a job that inherited it
  // could hold it after the daemon has ended.
  Descriptor lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;  // another daemon serves this user

  ::signal(SIGPIPE, SIG_IGN);
  // SIGCHLD has to be blocked for the signalfd to receive it; otherwise its default action would
  // discard it and poll would not wake when a child ends.
  sigset_t child_signals;
  sigemptyset(&child_signals);
  sigaddset(&child_signals, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_signals, nullptr);
  Descriptor children(::signalfd(-1, &child_signals, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!children) return 1;

  std::string error;
  Descriptor listener = listen_as_supervisor(paths, error);
  if (!listener) return 1;
  const int exit_code = Daemon(std::move(listener), std::move(children)).run();
  ::unlink(paths.socket.c_str());
  return exit_code;
}

}  // namespace agentd
