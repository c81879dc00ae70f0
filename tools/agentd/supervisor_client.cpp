/*
 * Parses the command line and turns each verb into one JSON request, sent as a line over the
 * supervisor's socket and answered by a line. bootstrap and login may start the daemon when none
 * answers; print and bootout do not, since without a daemon no job is loaded. A reply carries
 * stdout, stderr and an exit code, which relay passes on. The same binary is also the daemon:
 * start_daemon runs it again with the verb "daemon", which leads run_client to run_daemon.
 */
#include "supervisor_client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "property_list_reader.hpp"
#include "supervisor_daemon.hpp"
#include "supervisor_socket.hpp"

namespace agentd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr auto kDaemonStartLimit = std::chrono::seconds(3);
constexpr int kUsage = 64;

struct Target {
  uid_t uid = 0;
  std::string label;  // empty for a bare domain
};

// "gui/<uid>" or "gui/<uid>/<label>".
std::optional<Target> parse_target(const std::string& text) {
  // For "gui/1000/a.b" the rest is "1000/a.b", the slash sits at 4, the uid text is "1000" and the
  // label "a.b". Without a slash, substr(0, npos) takes the whole rest as the uid.
  if (text.rfind("gui/", 0) != 0) return std::nullopt;
  const std::string rest = text.substr(4);
  const auto slash = rest.find('/');
  const std::string uid_text = rest.substr(0, slash);
  // The digit check has to come before stoul, which throws on text that does not start with a
  // number.
  if (uid_text.empty() || uid_text.find_first_not_of("0123456789") != std::string::npos || uid_text.size() > 10) {
    return std::nullopt;
  }
  Target target;
  target.uid = static_cast<uid_t>(std::stoul(uid_text));
  if (slash != std::string::npos) target.label = rest.substr(slash + 1);
  return target;
}

// The target, or none after telling why it is refused.
std::optional<Target> accepted_target(const std::string& text, bool wants_label) {
  auto target = parse_target(text);
  // Refuses a label where none is wanted and the lack of one where it is: bootstrap turns down
  // "gui/1000/a.b", print turns down "gui/1000".
  if (!target || wants_label != !target->label.empty()) {
    std::cerr << fmt::format("Unrecognized target specifier: {}\n", text);
    return std::nullopt;
  }
  if (target->uid != ::getuid()) {
    std::cerr << fmt::format("Domain gui/{} is not served here: this supervisor serves only gui/{}\n", target->uid,
                             ::getuid());
    return std::nullopt;
  }
  return target;
}

std::string own_program() {
  std::error_code error;
  // The link names the running binary however it was invoked, so the daemon and the log-in entry
  // use the same program as this client.
  const auto path = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string("quorbital-agentd") : path.string();
}

// Starts a detached daemon: its own session, standard streams on /dev/null, so it holds no pipe
// of whoever ran this client.
void start_daemon() {
  const std::string program = own_program();
  const pid_t first = ::fork();
  // A failed fork is not reported here; the caller notices that no daemon answers before its
  // deadline.
  if (first < 0) return;
  if (first == 0) {
    ::setsid();
    // The second fork leaves a process that does not lead its session and so cannot acquire a
    // controlling terminal. Its parent exits at once, so this client does not have to reap the
    // daemon.
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(1);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // A descriptor of 0, 1 or 2 is itself one of the standard streams by now and must stay open.
    if (null > 2) ::close(null);
    ::closefrom(3);
    ::execl(program.c_str(), program.c_str(), "daemon", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Reaps the short-lived first child, and repeats if a signal interrupts the wait.
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
}

// One round trip; none when no daemon answered.
std::optional<json> exchange(const SupervisorPaths& paths, const json& request) {
  Descriptor connection = connect_to_supervisor(paths);
  if (!connection || !write_line(connection.get(), request.dump())) return std::nullopt;
  const auto line = read_line(connection.get());
  if (!line) return std::nullopt;
  // A reply that is not valid JSON counts as no answer.
  try {
    return json::parse(*line);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Asks a running daemon first and starts one only if that fails. The new daemon needs time to open
// its socket, so the request is tried again with a 20 ms pause until 3 seconds have passed. Two
// clients may both start a daemon; the lock in run_daemon makes the loser exit, and both can then
// reach the winner.
std::optional<json> exchange_starting_daemon(const SupervisorPaths& paths, const json& request) {
  if (auto reply = exchange(paths, request)) return reply;
  const auto deadline = std::chrono::steady_clock::now() + kDaemonStartLimit;
  start_daemon();
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto reply = exchange(paths, request)) return reply;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

int relay(const json& reply) {
  std::cout << reply.value("stdout", "");
  const std::string errors = reply.value("stderr", "");
  // The daemon's messages come without a final newline, so one is added unless the text is empty
  // or already ends in one.
  std::cerr << errors << (errors.empty() || errors.back() == '\n' ? "" : "\n");
  return reply.value("exit", 1);
}

fs::path config_home() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
  if (config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config";
}

// Quotes a path for the Exec key of a desktop entry, putting a backslash before the four
// characters that are special inside double quotes: /opt/a$b becomes "/opt/a\$b".
std::string desktop_exec_quoted(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The log-in entry that boots the agents again in the next session; written once.
void write_autostart_entry() {
  const fs::path directory = config_home() / "autostart";
  const fs::path entry = directory / "quorbital-agentd.desktop";
  std::error_code error;
  // An existing entry is left alone, so a user's changes to it survive later bootstraps. Neither
  // the error_code overloads nor the stream throw, so a failure to write does not change the
  // result of bootstrap.
  if (fs::exists(entry, error)) return;
  fs::create_directories(directory, error);
  std::ofstream file(entry);
  file << "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Quorbital service supervisor\n"
          "Comment=Starts the local Quorbital service at log-in\n"
       << "Exec=" << desktop_exec_quoted(own_program()) << " login\n"
       << "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n";
}

int bootstrap(const SupervisorPaths& paths, const std::string& property_list) {
  const ReadJob read = read_property_list(property_list);
  if (!read.job) {
    std::cerr << fmt::format("Bootstrap failed: 5: Input/output error ({}: {})\n", property_list, read.error);
    return 5;
  }
  // to_json converts the job here, and the daemon's handle turns it back with from_json.
  const auto reply = exchange_starting_daemon(paths, {{"verb", "bootstrap"}, {"job", *read.job}});
  if (!reply) {
    std::cerr << "Bootstrap failed: 5: Input/output error (the supervisor did not start)\n";
    return 5;
  }
  // Written only once the daemon has accepted the job, so a refused bootstrap leaves no log-in
  // entry behind.
  if (reply->value("exit", 1) == 0) write_autostart_entry();
  return relay(*reply);
}

int print(const SupervisorPaths& paths, const std::string& target_text, const Target& target) {
  const auto reply = exchange(paths, {{"verb", "print"}, {"label", target.label}, {"target", target_text}});
  // Without a daemon the client gives the message and code 113 that the daemon itself gives for an
  // unknown label, so callers see no difference.
  if (!reply) {
    std::cerr << fmt::format("Could not find service \"{}\" in domain for user gui: {}\n", target.label, target.uid);
    return 113;
  }
  return relay(*reply);
}

int bootout(const SupervisorPaths& paths, const Target& target) {
  const auto reply = exchange(paths, {{"verb", "bootout"}, {"label", target.label}});
  if (!reply) {
    std::cerr << "Boot-out failed: 3: No such process\n";
    return 3;
  }
  return relay(*reply);
}

// Boots every agent of this user that asks to run at load; one already loaded stays as it is.
int login(const SupervisorPaths& paths) {
  const fs::path agents = config_home() / "quorbital" / "LaunchAgents";
  std::error_code error;
  int exit_code = 0;
  // With the error_code overload a missing directory yields an empty range, and login then ends
  // with 0.
  for (const auto& entry : fs::directory_iterator(agents, error)) {
    if (entry.path().extension() != ".plist") continue;
    const ReadJob read = read_property_list(entry.path().string());
    // An unreadable property list is skipped, so it does not keep the other agents from starting.
    if (!read.job || !read.job->run_at_load) continue;
    const auto reply = exchange_starting_daemon(paths, {{"verb", "bootstrap"}, {"job", *read.job}});
    // Only a missing reply counts as failure. A refusal, such as code 5 for a label that is
    // already loaded, leaves the exit code as it is.
    if (!reply) exit_code = 1;
  }
  return exit_code;
}

int usage() {
  std::cerr << "Usage: quorbital-agentd print gui/<uid>/<label> | bootstrap gui/<uid> <plist> | "
               "bootout gui/<uid>/<label> | login\n";
  return kUsage;
}

}  // namespace

int run_client(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage();
  std::string error;
  const auto paths = supervisor_paths(error);
  if (!paths) {
    std::cerr << fmt::format("The supervisor's directory is unusable: {}\n", error);
    return 1;
  }
  const std::string& verb = arguments[0];
  // Used by start_daemon rather than typed by users, hence not in the usage text.
  if (verb == "daemon" && arguments.size() == 1) return run_daemon(*paths);
  if (verb == "login" && arguments.size() == 1) return login(*paths);
  if (verb == "bootstrap" && arguments.size() == 3) {
    if (!accepted_target(arguments[1], false)) return 1;
    return bootstrap(*paths, arguments[2]);
  }
  if ((verb == "print" || verb == "bootout") && arguments.size() == 2) {
    const auto target = accepted_target(arguments[1], true);
    if (!target) return 1;
    return verb == "print" ? print(*paths, arguments[1], *target) : bootout(*paths, *target);
  }
  return usage();
}

}  // namespace agentd
