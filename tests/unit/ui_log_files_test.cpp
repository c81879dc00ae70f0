/*
 * Checks which entries of a log folder count as UI day logs and in what order they are listed. The
 * listing tests build a real folder, call list_ui_logs and compare the names, so links, folders
 * and pipes are real ones too. A folder that does not exist is an empty list, while one that
 * cannot be listed is an error with a fixed sentence. The name rule and the path of the log folder
 * are also tested on their own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui_logger/ui_log_files.hpp"
#include "file_test_support.hpp"

namespace qb::ui_logger {
namespace {

using testing_files::TemporaryDirectory;

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x\n"; }

TEST(ListUiLogs, NamesDayFilesNewestDayFirst) {
  TemporaryDirectory logs;
  // The digits are day, month and year, so sorting the names as text would be wrong:
  // "ui-31122024.log" is the greater text than "ui-01012025.log" but the older day.
  for (const char* name : {"ui-01012025.log", "ui-31122024.log", "ui-15062025.log", "ui-02012025.log",
                           "ui-31011999.log", "ui-01012100.log"}) {
    touch(logs.path() / name);
  }

  auto names = list_ui_logs(logs.path());

  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"ui-01012100.log", "ui-15062025.log", "ui-02012025.log",
                                              "ui-01012025.log", "ui-31122024.log", "ui-31011999.log"}));
}

TEST(ListUiLogs, SkipsOtherNamesLinksAndNonRegularEntries) {
  TemporaryDirectory root;
  const fs::path logs = root.path() / "logs";
  fs::create_directories(logs);
  touch(logs / "ui-01012025.log");
  touch(logs / "ui-0101202.log");       // seven digits
  touch(logs / "UI-02012025.log");      // prefix in capitals
  touch(logs / "ui-03012025.txt");      // other extension
  touch(logs / "ui-04012025.log.bak");  // longer
  touch(logs / "ui-0501202x.log");      // a letter among the digits
  // A regular file with a good name outside the folder, so the link made to it next can be skipped
  // only for being a link.
  touch(root.path() / "ui-06012025.log");
  fs::create_symlink(root.path() / "ui-06012025.log", logs / "ui-06012025.log");  // link to a file
  fs::create_symlink("ui-01012025.log", logs / "ui-07012025.log");               // link inside the folder
  fs::create_directory(logs / "ui-08012025.log");
  // Opening a pipe for reading blocks until something writes to it, so an entry has to be judged
  // by its type without being opened.
  ASSERT_EQ(::mkfifo((logs / "ui-09012025.log").c_str(), 0600), 0);

  auto names = list_ui_logs(logs);

  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"ui-01012025.log"});
}

TEST(ListUiLogs, MissingFolderListsNothing) {
  TemporaryDirectory root;

  auto names = list_ui_logs(root.path() / "logs");

  ASSERT_TRUE(names) << names.error();
  EXPECT_TRUE(names->empty());
}

TEST(ListUiLogs, FolderThatCannotBeReadAnswersTheListingSentence) {
  TemporaryDirectory root;
  // A regular file in the folder's place exists but cannot be listed. Unlike removed permissions,
  // this also fails for a test run as root.
  touch(root.path() / "logs");

  auto names = list_ui_logs(root.path() / "logs");

  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), "Unable to list UI log files");
}

TEST(UiLogDirectory, IsLogsInTheDataDirectoryOrTheResolutionSentence) {
  EXPECT_EQ(ui_log_directory(fs::path("/data/com.quorbital.dev"))->string(), "/data/com.quorbital.dev/logs");
  // The caller sees one fixed sentence; the detailed reason is not passed on.
  auto unresolved = ui_log_directory(fail("The home directory is unknown: HOME is not set to an absolute path."));
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), "Unable to resolve UI log directory");
}

struct NameCase {
  const char* name;
  bool accepted;
};

TEST(UiLogFileName, IsExactlyPrefixEightDigitsAndExtension) {
  // The digits are not checked as a date, so "ui-99999999.log" is accepted. Seven or nine digits,
  // other capitals and a space in any place are not.
  const NameCase cases[] = {
      {"ui-01012025.log", true},   {"ui-99999999.log", true},  {"ui-00000000.log", true},
      {"ui-0101202.log", false},   {"ui-010120255.log", false}, {"UI-01012025.log", false},
      {"ui-01012025.LOG", false},  {"ui_01012025.log", false},  {"ui-0101 025.log", false},
      {" ui-01012025.log", false}, {"", false},                 {"ui-.log", false},
  };
  // The quotes make the empty name and a leading space visible in a failure message.
  for (const auto& test : cases) EXPECT_EQ(is_ui_log_file_name(test.name), test.accepted) << '"' << test.name << '"';
}

}  // namespace
}  // namespace qb::ui_logger
