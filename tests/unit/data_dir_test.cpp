/*
 * Checks how the data, config and home directories are derived from environment values, and that
 * the program's own directory is found. The values are passed in as a struct, so a table can cover
 * many combinations without changing the environment of the test process. The executable directory
 * depends on the running process and is checked against it.
 */
#include "platform/system/data_dir.hpp"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace qb {
namespace {

struct DirectoryCase {
  std::string name;
  // The rows give the home, data home and config home in this order. None stands for an unset
  // variable and "" for one set to nothing; both lead to the fallback.
  DesktopEnvironment environment;
  std::optional<std::string> app_data_dir;  // none: an error
  std::optional<std::string> config_dir;
};

void PrintTo(const DirectoryCase& test, std::ostream* out) { *out << test.name; }

class DirectoryRules : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryRules, FollowTheBaseDirectoryRules) {
  const auto& test = GetParam();
  auto app_data_dir = resolve_app_data_dir(test.environment);
  if (test.app_data_dir) {
    ASSERT_TRUE(app_data_dir) << app_data_dir.error();
    EXPECT_EQ(app_data_dir->string(), *test.app_data_dir);
  } else {
    ASSERT_FALSE(app_data_dir);
    EXPECT_EQ(app_data_dir.error(), "The home directory is unknown: HOME is not set to an absolute path.");
  }
  auto config_dir = resolve_config_dir(test.environment);
  if (test.config_dir) {
    ASSERT_TRUE(config_dir) << config_dir.error();
    EXPECT_EQ(config_dir->string(), *test.config_dir);
  } else {
    // Only the failure is checked here, not its text.
    EXPECT_FALSE(config_dir);
  }
}

// Home is needed just for a fallback: "/data/xdg" alone gives a data directory but no config
// directory. A relative "data" is ignored, so "/home/ada" leads to
// "/home/ada/.local/share/com.quorbital.dev".
INSTANTIATE_TEST_SUITE_P(
    DataDir, DirectoryRules,
    testing::Values(
        DirectoryCase{"AbsoluteDataHomeWins", {"/home/ada", "/data/xdg", "/cfg"}, "/data/xdg/com.quorbital.dev", "/cfg"},
        DirectoryCase{"DataHomeWithoutHome", {std::nullopt, "/data/xdg", std::nullopt}, "/data/xdg/com.quorbital.dev",
                      std::nullopt},
        DirectoryCase{"UnsetDataHomeFallsBackToHome", {"/home/ada", std::nullopt, std::nullopt},
                      "/home/ada/.local/share/com.quorbital.dev", "/home/ada/.config"},
        DirectoryCase{"EmptyDataHomeFallsBackToHome", {"/home/ada", "", ""}, "/home/ada/.local/share/com.quorbital.dev",
                      "/home/ada/.config"},
        DirectoryCase{"RelativeDataHomeFallsBackToHome", {"/home/ada", "data", "cfg"},
                      "/home/ada/.local/share/com.quorbital.dev", "/home/ada/.config"},
        DirectoryCase{"NoHome", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
        DirectoryCase{"EmptyHome", {"", std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
        DirectoryCase{"RelativeHome", {"home/ada", "relative", std::nullopt}, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DataDir, HomeMustBeAbsolute) {
  EXPECT_EQ(resolve_home_dir({"/home/ada", std::nullopt, std::nullopt})->string(), "/home/ada");
  // The tilde is shell notation and is not expanded, so it counts as a relative path.
  EXPECT_FALSE(resolve_home_dir({"~", std::nullopt, std::nullopt}));
}

TEST(DataDir, ExecutableDirectoryHoldsTheRunningProgram) {
  auto directory = resolve_executable_dir();
  ASSERT_TRUE(directory) << directory.error();
  EXPECT_TRUE(directory->is_absolute());
  // Ties the test to the name of its own binary; renaming the build target means changing it here.
  EXPECT_TRUE(std::filesystem::exists(*directory / "quorbital_unit_tests"));
}

}  // namespace
}  // namespace qb
