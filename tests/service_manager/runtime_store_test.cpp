#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "service_manager/local_service_manager.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::CollectingOutput;
using testing_support::free_port;
using testing_support::read_text;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;
using testing_support::write_text;

class RuntimeStore : public testing::Test {
 protected:
  LocalServiceManager manager(bool with_resources = false) const {
    return LocalServiceManager(
        ServiceDirectories{root_.path() / "data", root_.path() / "home", root_.path() / "config",
                           with_resources ? std::optional<fs::path>(root_.path() / "program") : std::nullopt},
        ServiceConnection{free_port(), Supervisor("/nonexistent/qb-supervisor")});
  }
  fs::path data() const { return root_.path() / "data"; }
  fs::path resources() const { return root_.path() / "program" / "service"; }
  void install(const std::string& version) const {
    write_text(data() / "service-runtime" / "versions" / version / "quorbital", "#!/bin/sh\n");
  }

  TempDir root_;
};

struct FlagCase {
  const char* label;
  std::optional<std::string> content;  // none: no file
  bool enabled;
};

TEST_F(RuntimeStore, EnabledFlagIsExactlyTheTrimmedWordEnabledOrAMissingFile) {
  const auto service = manager();
  for (const auto& test : {
           FlagCase{"no file", std::nullopt, true},
           FlagCase{"enabled", "enabled", true},
           FlagCase{"with line feed", "enabled\n", true},
           FlagCase{"between spaces", "  enabled  ", true},
           FlagCase{"capitalised", "Enabled", false},
           FlagCase{"yes", "yes", false},
           FlagCase{"empty", "", false},
           FlagCase{"disabled", "disabled", false},
       }) {
    fs::remove(service.enabled_path());
    if (test.content) write_text(service.enabled_path(), *test.content);
    auto status = service.status();
    ASSERT_TRUE(status) << test.label << ": " << status.error();
    EXPECT_EQ(status->enabled, test.enabled) << test.label;
  }
}

TEST_F(RuntimeStore, FlagThatIsADirectoryFailsTheStatus) {
  const auto service = manager();
  fs::create_directories(service.enabled_path());
  auto status = service.status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Is a directory (os error 21)");
}

TEST_F(RuntimeStore, WritingTheFlagCreatesTheDataDirectoryAndWritesNoLineEnd) {
  const auto service = manager();
  ASSERT_TRUE(service.write_enabled(false));
  EXPECT_EQ(read_text(service.enabled_path()), "disabled");
  ASSERT_TRUE(service.write_enabled(true));
  EXPECT_EQ(read_text(service.enabled_path()), "enabled");
}

struct PointerCase {
  const char* content;
  std::optional<std::string> version;
};

TEST_F(RuntimeStore, PointerNamesOnlyReleaseVersionsAndTheLegacyName) {
  const auto service = manager();
  for (const auto& test : {
           PointerCase{"1.4.0\n", "1.4.0"},
           PointerCase{" 2.0.0-rc.3 ", "2.0.0-rc.3"},
           PointerCase{"legacy-embedded", "legacy-embedded"},
           PointerCase{"latest", std::nullopt},
           PointerCase{"1.4", std::nullopt},
           PointerCase{"legacy-embedded-2", std::nullopt},
           PointerCase{"", std::nullopt},
           PointerCase{"1.4.0\xff", std::nullopt},
       }) {
    write_text(service.runtime_pointer_path(), test.content);
    EXPECT_EQ(service.current_runtime_version(), test.version) << test.content;
  }
  fs::remove(service.runtime_pointer_path());
  EXPECT_EQ(service.current_runtime_version(), std::nullopt);
}

TEST_F(RuntimeStore, PointerIsReplacedThroughATemporaryFileInTheDataDirectory) {
  const auto service = manager();
  fs::create_directories(service.service_runtime_dir());
  ASSERT_TRUE(service.write_current_runtime_version("1.2.3"));
  EXPECT_EQ(read_text(service.runtime_pointer_path()), "1.2.3");
  for (const auto& entry : fs::directory_iterator(data())) {
    EXPECT_EQ(entry.path().filename().string().rfind("service-runtime-current-", 0), std::string::npos)
        << "temporary file left: " << entry.path();
  }

  auto invalid = service.write_current_runtime_version("latest");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid local service runtime version");
  EXPECT_EQ(read_text(service.runtime_pointer_path()), "1.2.3");

  service.restore_runtime_version("legacy-embedded");
  EXPECT_EQ(read_text(service.runtime_pointer_path()), "legacy-embedded");
  service.restore_runtime_version(std::nullopt);
  EXPECT_FALSE(fs::exists(service.runtime_pointer_path()));
}

TEST_F(RuntimeStore, PointerWriteNeedsTheRuntimeDirectoryAndLeavesItsTemporaryFile) {
  const auto service = manager();
  fs::create_directories(data());
  auto written = service.write_current_runtime_version("1.2.3");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  bool temporary_left = false;
  for (const auto& entry : fs::directory_iterator(data())) {
    const std::string name = entry.path().filename().string();
    temporary_left |= name.rfind("service-runtime-current-", 0) == 0 && entry.path().extension() == ".tmp";
  }
  EXPECT_TRUE(temporary_left);
}

struct InstalledCase {
  const char* label;
  std::optional<std::string> pointer;
  std::vector<std::string> versions_installed;
  bool resource_runtime;
  std::optional<std::string> version;  // none: nothing installed
  bool from_resources;
};

TEST_F(RuntimeStore, InstalledRuntimeFollowsThePointerThenTheResources) {
  for (const auto& test : {
           InstalledCase{"pointer to an installed version", "1.2.3", {"1.2.3"}, true, "1.2.3", false},
           InstalledCase{"legacy pointer without its executable", "legacy-embedded", {}, true, "legacy-embedded", true},
           InstalledCase{"pointer to a deleted version", "1.2.3", {}, false, std::nullopt, false},
           InstalledCase{"no pointer, resources only", std::nullopt, {"1.2.3"}, true, "legacy-embedded", true},
           InstalledCase{"nothing at all", std::nullopt, {}, false, std::nullopt, false},
       }) {
    TempDir root;
    LocalServiceManager service(ServiceDirectories{root.path() / "data", root.path() / "home", root.path() / "config",
                                                   root.path() / "program"});
    if (test.pointer) write_text(service.runtime_pointer_path(), *test.pointer);
    for (const auto& version : test.versions_installed) {
      write_text(service.runtime_versions_dir() / version / "quorbital", "service");
    }
    if (test.resource_runtime) write_text(root.path() / "program" / "service" / "quorbital", "service");

    const auto runtime = service.installed_runtime();
    ASSERT_EQ(runtime.has_value(), test.version.has_value()) << test.label;
    if (!runtime) continue;
    EXPECT_EQ(runtime->version, *test.version) << test.label;
    EXPECT_EQ(runtime->directory, test.from_resources ? root.path() / "program" / "service"
                                                      : service.runtime_versions_dir() / *test.version)
        << test.label;
  }
}

TEST_F(RuntimeStore, StatusWithoutARuntimeAsksNeitherTheSupervisorNorTheProbe) {
  // The supervisor path points at nothing: asking it would fail the status.
  const auto service = manager();
  write_text(service.runtime_pointer_path(), "1.2.3");
  auto status = service.status();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->available);
  EXPECT_FALSE(status->installed);
  EXPECT_EQ(status->service_version, std::nullopt);
  EXPECT_FALSE(status->running);
  EXPECT_FALSE(status->api_responding);
  EXPECT_TRUE(status->enabled);
  EXPECT_EQ(nlohmann::json(*status).dump(),
            R"({"apiResponding":false,"available":true,"enabled":true,"installed":false,"running":false,"serviceVersion":null})");
}

TEST_F(RuntimeStore, StatusWithARuntimePassesOnTheSupervisorsStartError) {
  const auto service = manager();
  install("1.2.3");
  write_text(service.runtime_pointer_path(), "1.2.3");
  auto status = service.status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

// ---- the one-time import of a bundled runtime ----

class BundledRuntimeImport : public RuntimeStore {
 protected:
  void SetUp() override { log::install(std::make_unique<CollectingOutput>(lines_), log::Filter{}); }
  void TearDown() override { log::install(nullptr, log::Filter{}); }

  std::vector<std::string> staging_left() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(data() / "service-runtime" / "versions", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".legacy-import-", 0) == 0) names.push_back(name);
    }
    return names;
  }

  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(BundledRuntimeImport, CopiesTheBundledRuntimeAndPointsAtIt) {
  write_text(resources() / "quorbital", "service");
  fs::permissions(resources() / "quorbital", fs::perms(0600));
  write_text(resources() / "lib" / "module.js", "module");
  fs::permissions(resources() / "lib" / "module.js", fs::perms(0640));
  const auto service = manager(true);
  service.migrate_resource_runtime();

  const fs::path target = service.runtime_versions_dir() / "legacy-embedded";
  EXPECT_EQ(read_text(target / "quorbital"), "service");
  EXPECT_EQ(read_text(target / "lib" / "module.js"), "module");
  EXPECT_EQ(fs::status(target / "quorbital").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(target / "lib" / "module.js").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(read_text(service.runtime_pointer_path()), "legacy-embedded");
  EXPECT_TRUE(staging_left().empty());
  EXPECT_TRUE(lines_->empty());
  const auto runtime = service.installed_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->directory, target);
}

TEST_F(BundledRuntimeImport, AnExistingTargetIsKeptAndOnlyRepairedAndPointedAt) {
  write_text(resources() / "quorbital", "new bundled service");
  const fs::path target = data() / "service-runtime" / "versions" / "legacy-embedded";
  write_text(target / "quorbital", "earlier import");
  fs::permissions(target / "quorbital", fs::perms(0600));
  const auto service = manager(true);
  service.migrate_resource_runtime();

  EXPECT_EQ(read_text(target / "quorbital"), "earlier import");
  EXPECT_EQ(fs::status(target / "quorbital").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(read_text(service.runtime_pointer_path()), "legacy-embedded");
  EXPECT_TRUE(staging_left().empty());
}

TEST_F(BundledRuntimeImport, ASymbolicLinkStopsTheImportWithAWarningOnly) {
  write_text(resources() / "quorbital", "service");
  fs::create_symlink("quorbital", resources() / "alias");
  const auto service = manager(true);
  service.migrate_resource_runtime();

  EXPECT_FALSE(fs::exists(service.runtime_versions_dir() / "legacy-embedded"));
  EXPECT_TRUE(staging_left().empty());
  EXPECT_FALSE(fs::exists(service.runtime_pointer_path()));
  ASSERT_EQ(lines_->size(), 1u);
  EXPECT_EQ(lines_->front(),
            "WARN service_manager Unable to migrate bundled local runtime: Bundled runtime contains an unsupported file type");
  // The bundled runtime is then run in place.
  const auto runtime = service.installed_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->version, "legacy-embedded");
  EXPECT_EQ(runtime->directory, resources());
}

TEST_F(BundledRuntimeImport, NothingHappensWhenAVersionIsCurrentOrNothingIsBundled) {
  {
    const auto service = manager(true);
    service.migrate_resource_runtime();
    EXPECT_FALSE(fs::exists(data()));
  }
  write_text(resources() / "quorbital", "service");
  install("1.2.3");
  write_text(data() / "service-runtime" / "current", "1.2.3");
  const auto service = manager(true);
  service.migrate_resource_runtime();
  EXPECT_FALSE(fs::exists(service.runtime_versions_dir() / "legacy-embedded"));
  EXPECT_EQ(read_text(service.runtime_pointer_path()), "1.2.3");
}

}  // namespace
}  // namespace qb
