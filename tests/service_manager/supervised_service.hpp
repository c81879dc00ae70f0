#pragma once
// A local service installed from the stand-in program into a temporary data directory, run by
// quorbital-agentd with its own runtime and configuration directories. Whatever a test starts
// is booted out when it ends.

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/child_process.hpp"
#include "service_manager/local_service_manager.hpp"
#include "test_support.hpp"

namespace qb::testing_support {

class SupervisedService : public testing::Test {
 protected:
  SupervisedService() {
    fs::create_directories(root_.path() / "run");
    fs::permissions(root_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path runtime = data_dir() / "service-runtime" / "versions" / "1.0.0";
    fs::create_directories(runtime);
    fs::copy_file(QB_STAND_IN_SERVICE, runtime / "quorbital");
    write_text(data_dir() / "service-runtime" / "current", "1.0.0");
  }

  ~SupervisedService() override { (void)agentd({"bootout", target()}); }

  // The data directory holds the characters that the property list must escape.
  fs::path data_dir() const { return root_.path() / "data & <\"quoted\">"; }
  fs::path config_dir() const { return root_.path() / "config"; }

  LocalServiceManager manager_with(const fs::path& supervisor) const {
    return LocalServiceManager(ServiceDirectories{data_dir(), root_.path() / "home", config_dir(), std::nullopt},
                               ServiceConnection{port_, Supervisor(supervisor)});
  }

  static std::string domain() { return "gui/" + std::to_string(::getuid()); }
  static std::string target() { return domain() + "/com.quorbital.service"; }

  static Result<ProcessOutput> agentd(std::vector<std::string> arguments) {
    return command_output_with_timeout(ChildCommand{QB_AGENTD_PROGRAM, std::move(arguments)}, std::chrono::seconds(10));
  }

  // The pid the supervisor reports for the running service; none when it does not run.
  static std::optional<pid_t> supervised_pid() {
    auto output = agentd({"print", target()});
    if (!output || !output->succeeded()) return std::nullopt;
    std::istringstream lines(output->stdout_bytes);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find("pid = ");
      if (at != std::string::npos) return static_cast<pid_t>(std::stol(line.substr(at + 6)));
    }
    return std::nullopt;
  }

  // Polls (every 50 ms, at most `attempts` times) until `condition` holds.
  template <class Condition>
  static bool eventually(Condition condition, int attempts = 200) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // What the stand-in service recorded about its environment at start.
  std::string recorded(const std::string& name) const {
    std::istringstream lines(read_text(data_dir() / "stand-in-environment"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    }
    return "<absent>";
  }

  TempDir root_{"life"};
  ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", (root_.path() / "run").string()};
  ScopedEnvironment config_home_{"XDG_CONFIG_HOME", (root_.path() / "config").string()};
  std::uint16_t port_ = free_port();
  LocalServiceManager manager_ = manager_with(QB_AGENTD_PROGRAM);
};

}  // namespace qb::testing_support
