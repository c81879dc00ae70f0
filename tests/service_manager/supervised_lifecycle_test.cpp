#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "supervised_service.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::SupervisedService;
using testing_support::write_text;

class SupervisedLifecycle : public SupervisedService {
 protected:
  // A supervisor stand-in: a script that answers bootstrap with a failure, after passing it on
  // to quorbital-agentd when `loads` is set; every other call goes to quorbital-agentd unchanged.
  fs::path failing_bootstrap_wrapper(bool loads) const {
    const fs::path script = root_.path() / (loads ? "bootstrap-loads-but-fails" : "bootstrap-fails");
    write_text(script, std::string("#!/bin/sh\n") +
                           "if [ \"$1\" = bootstrap ]; then\n" +
                           (loads ? "  '" + std::string(QB_AGENTD_PROGRAM) + "' \"$@\" >/dev/null 2>&1\n" : "") +
                           "  echo 'Bootstrap failed: 5: Input/output error' >&2\n"
                           "  exit 5\n"
                           "fi\n"
                           "exec '" + std::string(QB_AGENTD_PROGRAM) + "' \"$@\"\n");
    fs::permissions(script, fs::perms(0755));
    return script;
  }
};

TEST_F(SupervisedLifecycle, StartRestartAndStopDriveTheServiceThroughTheSupervisor) {
  auto started = manager_.start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->available);
  EXPECT_TRUE(started->installed);
  EXPECT_EQ(started->service_version, "1.0.0");
  EXPECT_TRUE(started->running);
  EXPECT_TRUE(started->api_responding);
  EXPECT_TRUE(started->enabled);
  EXPECT_EQ(read_text(manager_.enabled_path()), "enabled");
  const auto first_pid = supervised_pid();
  ASSERT_TRUE(first_pid);

  // The service was given the paths unescaped and nothing of this process's environment.
  EXPECT_EQ(recorded("QUORBITAL_APP_DATA_DIR"), data_dir().string());
  EXPECT_EQ(recorded("CWD"), data_dir().string());
  EXPECT_EQ(recorded("WORKSPACE_DIR"), (root_.path() / "home" / "workspace").string());
  EXPECT_EQ(recorded("PORT"), std::to_string(port_));
  EXPECT_EQ(recorded("HOST"), "127.0.0.1");
  EXPECT_EQ(recorded("QUORBITAL_INSTALLATION_KIND"), "desktop");
  EXPECT_EQ(recorded("NODE_ENV"), "production");
  EXPECT_EQ(recorded("PATH"), "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin");
  EXPECT_NE(recorded("USER"), "");
  EXPECT_NE(recorded("HOME"), "");

  auto restarted = manager_.restart();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_TRUE(restarted->running);
  EXPECT_TRUE(restarted->api_responding);
  const auto second_pid = supervised_pid();
  ASSERT_TRUE(second_pid);
  EXPECT_NE(*second_pid, *first_pid);
  EXPECT_NE(::kill(*first_pid, 0), 0) << "the first service process is still there";

  auto stopped = manager_.stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped->installed);
  EXPECT_FALSE(stopped->running);
  EXPECT_FALSE(stopped->api_responding);
  EXPECT_FALSE(stopped->enabled);
  EXPECT_EQ(read_text(manager_.enabled_path()), "disabled");
  EXPECT_FALSE(fs::exists(manager_.launch_agent_path()));
  EXPECT_FALSE(supervised_pid());
  EXPECT_FALSE(manager_.service_is_healthy());
  auto printed = agentd({"print", target()});
  ASSERT_TRUE(printed);
  EXPECT_FALSE(printed->succeeded());
  EXPECT_NE(printed->stderr_bytes.find("Could not find service"), std::string::npos);
}

TEST_F(SupervisedLifecycle, ASecondStartOfAHealthyServiceDoesNotRelaunchIt) {
  ASSERT_TRUE(manager_.start());
  const auto first_pid = supervised_pid();
  auto again = manager_.start();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->api_responding);
  EXPECT_EQ(supervised_pid(), first_pid);
}

TEST_F(SupervisedLifecycle, AReplacedExecutableIsRelaunchedOnTheNextStart) {
  ASSERT_TRUE(manager_.start());
  const auto first_pid = supervised_pid();
  const fs::path executable = data_dir() / "service-runtime" / "versions" / "1.0.0" / "quorbital";
  fs::remove(executable);
  fs::copy_file(QB_STAND_IN_SERVICE, executable);
  std::ofstream(executable, std::ios::app) << "\n";  // another length, so another signature
  auto again = manager_.start();
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(supervised_pid(), first_pid);
}

TEST_F(SupervisedLifecycle, AKilledServiceComesBackUnderKeepAlive) {
  ASSERT_TRUE(manager_.start());
  const auto first_pid = supervised_pid();
  ASSERT_TRUE(first_pid);
  ASSERT_EQ(::kill(*first_pid, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] {
    const auto pid = supervised_pid();
    return pid && *pid != *first_pid && manager_.service_is_healthy();
  }));
}

// The parent of a process, from /proc.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto after_name = text.rfind(')');
  std::istringstream fields(text.substr(after_name + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

TEST_F(SupervisedLifecycle, TheServiceBelongsToTheSupervisorNotToTheProgramThatStartedIt) {
  ASSERT_TRUE(manager_.start());
  const auto pid = supervised_pid();
  ASSERT_TRUE(pid);
  const pid_t supervisor = parent_of(*pid);
  EXPECT_NE(supervisor, ::getpid());
  EXPECT_NE(parent_of(supervisor), ::getpid());
  EXPECT_NE(::getsid(*pid), ::getsid(0));
  const std::string command_line = read_text("/proc/" + std::to_string(supervisor) + "/cmdline");
  EXPECT_NE(command_line.find("quorbital-agentd"), std::string::npos) << command_line;
}

TEST_F(SupervisedLifecycle, LoginBootsTheAgentAgainUntilStopDeletesIt) {
  ASSERT_TRUE(manager_.start());
  const std::string entry = read_text(config_dir() / "autostart" / "quorbital-agentd.desktop");
  EXPECT_NE(entry.find("Exec=\"" + std::string(QB_AGENTD_PROGRAM) + "\" login\n"), std::string::npos) << entry;

  // The session ends: the supervisor forgets the job, the property list stays.
  auto ended = agentd({"bootout", target()});
  ASSERT_TRUE(ended && ended->succeeded());
  EXPECT_FALSE(supervised_pid());

  auto login = agentd({"login"});
  ASSERT_TRUE(login && login->succeeded());
  EXPECT_TRUE(eventually([&] { return supervised_pid() && manager_.service_is_healthy(); }));

  ASSERT_TRUE(manager_.stop());
  auto after_stop = agentd({"login"});
  ASSERT_TRUE(after_stop && after_stop->succeeded());
  EXPECT_FALSE(supervised_pid());
}

TEST_F(SupervisedLifecycle, SupervisorCallsAnswerLikeLaunchctl) {
  auto unknown_bootout = manager_.run_launchctl({"bootout", target()});
  ASSERT_FALSE(unknown_bootout);
  EXPECT_EQ(unknown_bootout.error(), "launchctl bootout " + target() + " failed: Boot-out failed: 3: No such process");

  ASSERT_TRUE(manager_.start());
  const auto pid = supervised_pid();
  auto again = manager_.run_launchctl({"bootstrap", domain(), manager_.launch_agent_path().string()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "launchctl bootstrap " + domain() + " " + manager_.launch_agent_path().string() +
                               " failed: Bootstrap failed: 5: Input/output error");
  EXPECT_EQ(supervised_pid(), pid);

  auto printed = agentd({"print", target()});
  ASSERT_TRUE(printed && printed->succeeded());
  EXPECT_NE(printed->stdout_bytes.find("\tstate = running\n"), std::string::npos);
  EXPECT_NE(printed->stdout_bytes.find("\tpid = " + std::to_string(*pid) + "\n"), std::string::npos);
}

// Runs quorbital-agentd as another user from a child process; its exit code.
int run_as_nobody(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{QB_AGENTD_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(91);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SupervisedLifecycle, AnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  ASSERT_TRUE(manager_.start());
  const auto pid = supervised_pid();
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"print", target()},
           {"bootout", target()},
           {"bootstrap", domain(), manager_.launch_agent_path().string()},
           {"print", "gui/65534/com.quorbital.service"},
           {"bootout", "gui/65534/com.quorbital.service"},
       }) {
    const int code = run_as_nobody(arguments);
    EXPECT_NE(code, 0) << arguments[0] << " " << arguments[1];
    EXPECT_NE(code, 90) << "could not switch users";
  }
  EXPECT_EQ(supervised_pid(), pid);
  EXPECT_TRUE(manager_.service_is_healthy());
}

TEST_F(SupervisedLifecycle, AFailedBootstrapThatLoadedAHealthyServiceCountsAsStarted) {
  const auto service = manager_with(failing_bootstrap_wrapper(true));
  auto started = service.start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->running);
  EXPECT_TRUE(started->api_responding);
}

TEST_F(SupervisedLifecycle, AFailedBootstrapThatLoadedNothingFailsTheStartWithItsSentence) {
  const auto service = manager_with(failing_bootstrap_wrapper(false));
  auto started = service.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "launchctl bootstrap " + domain() + " " + service.launch_agent_path().string() +
                                 " failed: Bootstrap failed: 5: Input/output error");
  EXPECT_EQ(read_text(service.enabled_path()), "enabled");
  EXPECT_TRUE(fs::exists(service.launch_agent_path()));
}

TEST_F(SupervisedLifecycle, StoppingWhatIsNotLoadedSucceedsAndDisables) {
  auto stopped = manager_.stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(stopped->running);
  EXPECT_FALSE(stopped->enabled);
  EXPECT_EQ(read_text(manager_.enabled_path()), "disabled");
}

TEST_F(SupervisedLifecycle, ProfileKindsAreExact) {
  for (const char* kind : {"Local", "REMOTE", "cloud", ""}) {
    auto activated = manager_.activate_profile(kind);
    ASSERT_FALSE(activated) << kind;
    EXPECT_EQ(activated.error(), "Unsupported service profile type") << kind;
  }
  EXPECT_FALSE(fs::exists(manager_.launch_agent_path()));
}

TEST_F(SupervisedLifecycle, AServiceThatNeverBecomesHealthyGivesTheReadinessSentence) {
  write_text(data_dir() / "stand-in-control", "unhealthy");
  auto started = manager_.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Local service did not become ready within 30 seconds; see daily service logs in " +
                                 data_dir().string() + "/logs");
  // Not rolled back: the supervisor still runs it.
  EXPECT_TRUE(supervised_pid());
}

}  // namespace
}  // namespace qb
