#include "service_manager/local_service_manager.hpp"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/data_dir.hpp"
#include "scoped_environment.hpp"

namespace qb {
namespace {

using testing_support::ScopedEnvironment;

namespace fs = std::filesystem;

// The test's own application: only its data directory matters here.
class PathsApplication final : public AppHandle {
 public:
  // Takes a Result rather than a plain path, so a test can also play an application whose data
  // directory can't be resolved.
  explicit PathsApplication(Result<fs::path> data_dir) : data_dir_(std::move(data_dir)) {}
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  Result<fs::path> app_data_dir() const override { return data_dir_; }
  void exit(int) override {}

 private:
  Result<fs::path> data_dir_;
};

class LocalServiceManagerPaths : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // reuse the same path one after another.
    root_ = fs::temp_directory_path() / ("qb-service-paths-" + std::to_string(getpid()));
    // Clears what a run that ended before TearDown may have left under the same process id;
    // leftovers would make root_is_empty() fail.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // fs::is_empty throws when the path doesn't exist, so a passing check also shows that the root
  // itself is still there.
  bool root_is_empty() const { return fs::is_empty(root_); }

  fs::path root_;
};

TEST_F(LocalServiceManagerPaths, BuiltFromExplicitDirectories) {
  LocalServiceManager manager(ServiceDirectories{
      .app_data_dir = root_ / "data",
      .home_dir = root_ / "home",
      .config_dir = root_ / "config",
      .resource_dir = root_ / "program",
  });

  EXPECT_EQ(manager.app_data_dir(), root_ / "data");
  // Only the workspace hangs off the home directory; the enabled marker and the service runtime
  // belong under the data directory.
  EXPECT_EQ(manager.workspace_dir(), root_ / "home" / "workspace");
  EXPECT_EQ(manager.launch_agent_path(), root_ / "config" / "quorbital" / "LaunchAgents" / "com.quorbital.service.plist");
  EXPECT_EQ(manager.enabled_path(), root_ / "data" / "service-enabled");
  EXPECT_EQ(manager.service_runtime_dir(), root_ / "data" / "service-runtime");
  EXPECT_EQ(manager.resource_runtime_dir(), std::optional<fs::path>(root_ / "program" / "service"));
  EXPECT_TRUE(manager.supported());
  EXPECT_TRUE(root_is_empty());
}

TEST_F(LocalServiceManagerPaths, WithoutResourceDirectoryThereIsNoBundledRuntime) {
  // With no resource directory the answer must be an empty optional, not a bare relative "service"
  // path.
  LocalServiceManager manager(ServiceDirectories{root_ / "data", root_ / "home", root_ / "config", std::nullopt});
  EXPECT_FALSE(manager.resource_runtime_dir());
}

TEST_F(LocalServiceManagerPaths, CreateResolvesTheRunningApplicationsDirectories) {
  ScopedEnvironment home("HOME", (root_ / "home").string());
  ScopedEnvironment config("XDG_CONFIG_HOME", (root_ / "config").string());
  PathsApplication app(root_ / "data");

  auto manager = LocalServiceManager::create(app, true);
  ASSERT_TRUE(manager) << manager.error();
  EXPECT_EQ(manager->app_data_dir(), root_ / "data");
  EXPECT_EQ(manager->workspace_dir(), root_ / "home" / "workspace");
  EXPECT_EQ(manager->launch_agent_path(), root_ / "config" / "quorbital" / "LaunchAgents" / "com.quorbital.service.plist");
  // Passing true to create is expected to give a runtime beside the running executable; the next
  // test passes false and expects none.
  EXPECT_EQ(manager->resource_runtime_dir(), std::optional<fs::path>(*resolve_executable_dir() / "service"));
  EXPECT_TRUE(root_is_empty());
}

TEST_F(LocalServiceManagerPaths, CreateUsesTheDefaultConfigurationHome) {
  ScopedEnvironment home("HOME", (root_ / "home").string());
  // Removed rather than left alone, so that a value from the developer's own session can't replace
  // the expected fallback of .config under HOME.
  ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  PathsApplication app(root_ / "data");

  auto manager = LocalServiceManager::create(app, false);
  ASSERT_TRUE(manager) << manager.error();
  EXPECT_EQ(manager->launch_agent_path(), root_ / "home" / ".config" / "quorbital" / "LaunchAgents" / "com.quorbital.service.plist");
  EXPECT_FALSE(manager->resource_runtime_dir());
}

TEST_F(LocalServiceManagerPaths, UnresolvableDataDirectoryFailsCreationWithItsSentence) {
  ScopedEnvironment home("HOME", (root_ / "home").string());
  // HOME is valid here, which leaves the application's own error as the cause. It has to reach the
  // caller word for word.
  PathsApplication app(fail("The home directory is unknown: HOME is not set to an absolute path."));

  auto manager = LocalServiceManager::create(app, true);
  ASSERT_FALSE(manager);
  EXPECT_EQ(manager.error(), "The home directory is unknown: HOME is not set to an absolute path.");
  EXPECT_TRUE(root_is_empty());
}

TEST_F(LocalServiceManagerPaths, MissingHomeFailsCreation) {
  ScopedEnvironment home("HOME", std::nullopt);
  PathsApplication app(root_ / "data");
  EXPECT_FALSE(LocalServiceManager::create(app, false));
}

// Throws while the lock is held, so the guard is released by stack unwinding. If the lock can't be
// taken, ASSERT_TRUE returns from this function without throwing, and the caller's EXPECT_THROW
// reports it.
void fail_while_holding(const LocalServiceManager& manager) {
  auto operation = manager.lock_operation();
  ASSERT_TRUE(operation);
  throw std::runtime_error("installation step failed");
}

TEST_F(LocalServiceManagerPaths, CopiesShareOneOperationLock) {
  LocalServiceManager original(ServiceDirectories{root_ / "data", root_ / "home", root_ / "config", std::nullopt});
  LocalServiceManager copy = original;
  // Built from the same directories as the original but not copied from it, so it must have a lock
  // of its own.
  LocalServiceManager separate(ServiceDirectories{root_ / "data", root_ / "home", root_ / "config", std::nullopt});
  { ASSERT_TRUE(copy.lock_operation()); }

  EXPECT_THROW(fail_while_holding(copy), std::runtime_error);

  // The exception went through the copy, yet the original must now be refused too. An operation
  // that was cut short leaves the shared lock unusable, and later attempts get an error instead of
  // the lock.
  auto operation = original.lock_operation();
  ASSERT_FALSE(operation);
  EXPECT_EQ(operation.error(), "Local service operation lock is unavailable");
  EXPECT_TRUE(separate.lock_operation());
}

}  // namespace
}  // namespace qb
