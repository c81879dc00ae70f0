/*
 * Exercises reading, rewriting and removing entries of a JSON credential file, using real files in
 * temporary directories. A typical test plants a text, reads it into a result with the entries and
 * a flag for ignored content, and passes that result on to the removal, which therefore needs a
 * read before it. The outcome is then judged on disk by the exact text, the permission bits and
 * the names left in the folder. Process-wide state, such as the umask and the log output, is
 * either put back or changed only in a child process.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/legacy_credentials_file.hpp"
#include "base/log.hpp"
#include "file_test_support.hpp"

namespace qb::auth {
namespace {

using testing_files::mode_of;
using testing_files::WithoutFileGrowth;

namespace fs = std::filesystem;

// Gives each test its own data directory below a temporary root. The data directory itself does
// not exist until something is written, which lets tests check that reading or removing creates
// nothing.
class DataDirectory {
 public:
  fs::path path() const { return root_.path() / "com.quorbital.dev"; }
  fs::path credentials_file() const { return auth_credentials_path(path()); }
  void write_credentials_file(const std::string& content) const {
    fs::create_directories(credentials_file().parent_path());
    // The unnamed stream is closed at the end of this statement, so the content is in the file
    // before the code under test opens it.
    std::ofstream(credentials_file(), std::ios::binary) << content;
  }

 private:
  testing_files::TemporaryDirectory root_;
};

// Returns the bytes unchanged; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Lists the direct entries only. The set makes comparisons independent of the order in which the
// system returns them, and a missing directory makes the iterator throw.
std::set<std::string> entries_of(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

TEST(LegacyCredentialsFile, LivesInTheAuthFolderOfTheDataDirectory) {
  EXPECT_EQ(auth_credentials_path("/data/com.quorbital.dev").string(),
            "/data/com.quorbital.dev/auth/auth-credentials.json");
}

// A missing file is a normal state: the read succeeds without entries, and the flag stays false
// because there was no content to ignore.
TEST(LegacyCredentialsFile, MissingFileHasNoEntries) {
  DataDirectory data;

  auto legacy = read_auth_credentials(data.credentials_file());

  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_TRUE(legacy->entries.empty());
  EXPECT_FALSE(legacy->content_ignored);
  EXPECT_FALSE(fs::exists(data.path()));
}

TEST(LegacyCredentialsFile, ReadsTheObjectOfStrings) {
  DataDirectory data;
  // The first value is itself JSON text stored as a string. Reading removes one level of escaping
  // and leaves the inner object as text, {"state":"s"}, without parsing it.
  data.write_credentials_file(R"({"oauth-transaction":"{\"state\":\"s\"}","service-session-token":"tok"})");

  auto legacy = read_auth_credentials(data.credentials_file());

  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(legacy->entries,
            (CredentialMap{{"oauth-transaction", R"({"state":"s"})"}, {"service-session-token", "tok"}}));
  EXPECT_FALSE(legacy->content_ignored);
}

struct DamagedCase {
  const char* name;
  std::string content;
};

void PrintTo(const DamagedCase& test, std::ostream* out) { *out << test.name; }

class DamagedLegacyFiles : public testing::TestWithParam<DamagedCase> {};

// Damaged content is not an error for the reader, but the flag has to reach the removal. The
// entries alone look just like those of a file with nothing left in it, and the removal must leave
// this one byte for byte as it was.
TEST_P(DamagedLegacyFiles, CountAsEmptyAndStayOnDiskUntouched) {
  DataDirectory data;
  data.write_credentials_file(GetParam().content);

  auto legacy = read_auth_credentials(data.credentials_file());
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_TRUE(legacy->entries.empty());
  EXPECT_TRUE(legacy->content_ignored);

  ASSERT_TRUE(remove_auth_credential_from_file(data.credentials_file(), *legacy, "oauth-transaction"));
  EXPECT_EQ(read_text(data.credentials_file()), GetParam().content);
}

// One bad member spoils the whole file: in member_that_is_a_number the valid "abc" next to 42 is
// dropped too. The last case uses an ordinary string literal because a raw one would keep \xff as
// four characters, and the byte 0xFF never occurs in UTF-8.
const DamagedCase kDamaged[] = {
    {"empty_file", ""},
    {"not_json", "oauth-transaction=abc"},
    {"cut_short", R"({"oauth-transaction":"abc")"},
    {"array", R"(["oauth-transaction","abc"])"},
    {"string", R"("abc")"},
    {"member_that_is_a_number", R"({"oauth-transaction":"abc","service-session-token":42})"},
    {"member_that_is_null", R"({"oauth-transaction":null})"},
    {"member_that_is_an_object", R"({"oauth-transaction":{"state":"s"}})"},
    {"ill_formed_utf8", "{\"oauth-transaction\":\"ab\xff\"}"},
};

INSTANTIATE_TEST_SUITE_P(Reading, DamagedLegacyFiles, testing::ValuesIn(kDamaged),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Unlike a missing or damaged file, one that exists but cannot be read is an error, and the
// message carries both the path and the system's reason.
TEST(LegacyCredentialsFile, UnreadableFileGivesTheReason) {
  DataDirectory data;
  fs::create_directories(data.credentials_file());  // a folder where the file should be

  auto legacy = read_auth_credentials(data.credentials_file());

  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error(),
            "Unable to read the credential file " + data.credentials_file().string() + ": Is a directory");
}

// Collects the records of the log facade.
class CollectedLog final : public log::Output {
 public:
  // The vector belongs to the caller and has to live as long as this output stays installed.
  explicit CollectedLog(std::vector<std::string>* lines) : lines_(lines) {}
  void write(const log::Record& record) override {
    // Guards against records written from several threads at once. The test reads the vector
    // without this lock, after its own reads have returned.
    std::lock_guard lock(mutex_);
    lines_->push_back(std::string(log::level_name(record.level)) + " " + std::string(record.target) + " " +
                      std::string(record.message));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string>* lines_;
};

TEST(LegacyCredentialsFileDeathTest, WarnsOncePerProcessNamingOnlyThePath) {
  // A fresh process: the warning is given once in a process's life.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child can hand back only its exit code and its standard error, so the findings are packed
  // into one line there and matched by the parent. The "threadsafe" style starts the test program
  // anew for the child, so a warning given by an earlier test does not count.
  EXPECT_EXIT(
      {
        const std::string summary = [] {
          // The directories live inside the lambda because std::exit does not destroy local
          // objects; returning first lets their destructors run.
          DataDirectory first;
          DataDirectory second;
          // The closing brace is missing, so the file counts as damaged. Comparing the complete
          // warning with the expected line also shows that the secret is not repeated in it.
          first.write_credentials_file(R"({"oauth-transaction":"hunter2-secret")");
          second.write_credentials_file("hunter2-secret");
          static std::vector<std::string> lines;  // outlives the installed output
          log::install(std::make_unique<CollectedLog>(&lines), log::Filter{});
          // Reading the first file twice and then another one tells "once per process" apart from
          // "once per path", which would give two lines.
          for (const DataDirectory* data : {&first, &first, &second}) {
            (void)read_auth_credentials(data->credentials_file());
          }
          const std::string expected = "WARN app_lib::auth_credentials Ignoring the credential file " +
                                       first.credentials_file().string() +
                                       ": it does not hold a JSON object of strings";
          // The check for an empty list comes first, so lines[0] is not touched when no warning
          // was given.
          return "lines=" + std::to_string(lines.size()) +
                 " as_expected=" + std::to_string(!lines.empty() && lines[0] == expected);
        }();
        std::fprintf(stderr, "%s\n", summary.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "lines=1 as_expected=1");
}

TEST(LegacyCredentialsFile, RewriteIsCompactPrivateAndLeavesNoTemporaryFile) {
  DataDirectory data;
  // With a mask such as 077, a folder requested with 0777 would end up as 0700 anyway. A mask of 0
  // shows the modes that the code itself sets.
  const mode_t saved_umask = ::umask(0);  // the modes must not depend on the creator's mask

  auto written = write_auth_credentials(data.credentials_file(), {{"b", "2"}, {"a", "1 \"quoted\""}});
  ::umask(saved_umask);

  ASSERT_TRUE(written) << written.error();
  // The entries are passed with "b" first and come out with "a" first, so the order in the file is
  // that of the names.
  EXPECT_EQ(read_text(data.credentials_file()), R"({"a":"1 \"quoted\"","b":"2"})");
  EXPECT_EQ(mode_of(data.credentials_file().parent_path()), 0700u);
  EXPECT_EQ(mode_of(data.credentials_file()), 0600u);
  // A temporary file left behind would appear as a second name in the folder.
  EXPECT_EQ(entries_of(data.credentials_file().parent_path()), std::set<std::string>{"auth-credentials.json"});
}

// A folder and file that already exist with wider modes are narrowed as well: 0755 becomes 0700
// and 0644 becomes 0600.
TEST(LegacyCredentialsFile, RewriteTightensAnOpenFolderAndFile) {
  DataDirectory data;
  data.write_credentials_file(R"({"a":"1"})");
  ASSERT_EQ(::chmod(data.credentials_file().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(data.credentials_file().c_str(), 0644), 0);

  ASSERT_TRUE(write_auth_credentials(data.credentials_file(), {{"a", "2"}}));

  EXPECT_EQ(mode_of(data.credentials_file().parent_path()), 0700u);
  EXPECT_EQ(mode_of(data.credentials_file()), 0600u);
}

TEST(LegacyCredentialsFile, FailedRewriteKeepsTheOldFileWhole) {
  DataDirectory data;
  const std::string old_content = R"({"oauth-transaction":"old","service-session-token":"kept"})";
  data.write_credentials_file(old_content);

  Result<void> written;
  {
    // The limit applies only inside this block, which is why the result is declared outside it and
    // the checks run after file growth is possible again.
    WithoutFileGrowth full;
    written = write_auth_credentials(data.credentials_file(), {{"service-session-token", "kept"}});
  }

  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Unable to write ")) << written.error();
  EXPECT_TRUE(written.error().ends_with(": File too large")) << written.error();
  // The old text has to survive in full, including the entry that the failed write meant to drop.
  EXPECT_EQ(read_text(data.credentials_file()), old_content);
  EXPECT_EQ(entries_of(data.credentials_file().parent_path()), std::set<std::string>{"auth-credentials.json"});
}

TEST(LegacyCredentialsFile, RemovingAMemberRewritesTheOthers) {
  DataDirectory data;
  data.write_credentials_file(R"({"oauth-transaction":"t","service-session-token":"s"})");
  auto legacy = read_auth_credentials(data.credentials_file());
  ASSERT_TRUE(legacy) << legacy.error();

  ASSERT_TRUE(remove_auth_credential_from_file(data.credentials_file(), *legacy, "oauth-transaction"));

  EXPECT_EQ(read_text(data.credentials_file()), R"({"service-session-token":"s"})");
}

// Removing a name that is not there still writes the file again: the spaces around the braces and
// the colon disappear, and the mode becomes 0600.
TEST(LegacyCredentialsFile, RemovingAnAbsentNameRewritesTheSameContent) {
  DataDirectory data;
  data.write_credentials_file(R"({ "service-session-token" : "s" })");
  auto legacy = read_auth_credentials(data.credentials_file());
  ASSERT_TRUE(legacy) << legacy.error();

  ASSERT_TRUE(remove_auth_credential_from_file(data.credentials_file(), *legacy, "oauth-transaction"));

  EXPECT_EQ(read_text(data.credentials_file()), R"({"service-session-token":"s"})");
  EXPECT_EQ(mode_of(data.credentials_file()), 0600u);
}

// With no entries left, the file and its auth folder go away instead of leaving an empty object
// behind, but the data directory above them stays.
TEST(LegacyCredentialsFile, RemovingTheLastMemberRemovesFileAndFolder) {
  DataDirectory data;
  data.write_credentials_file(R"({"oauth-transaction":"t"})");
  auto legacy = read_auth_credentials(data.credentials_file());
  ASSERT_TRUE(legacy) << legacy.error();

  ASSERT_TRUE(remove_auth_credential_from_file(data.credentials_file(), *legacy, "oauth-transaction"));

  EXPECT_FALSE(fs::exists(data.credentials_file().parent_path()));
  EXPECT_TRUE(fs::is_directory(data.path()));
}

// The folder is removed only when nothing else is in it; a file that does not belong to the
// credentials keeps it in place.
TEST(LegacyCredentialsFile, RemovingTheLastMemberKeepsAFolderThatHoldsMore) {
  DataDirectory data;
  data.write_credentials_file(R"({"oauth-transaction":"t"})");
  std::ofstream(data.credentials_file().parent_path() / "notes.txt") << "mine";
  auto legacy = read_auth_credentials(data.credentials_file());
  ASSERT_TRUE(legacy) << legacy.error();

  ASSERT_TRUE(remove_auth_credential_from_file(data.credentials_file(), *legacy, "oauth-transaction"));

  EXPECT_EQ(entries_of(data.credentials_file().parent_path()), std::set<std::string>{"notes.txt"});
}

// The empty result of a missing file can be passed on like any other: the removal succeeds and
// does not create the folder or the file.
TEST(LegacyCredentialsFile, RemovingFromAMissingFileCreatesNothing) {
  DataDirectory data;
  auto legacy = read_auth_credentials(data.credentials_file());
  ASSERT_TRUE(legacy) << legacy.error();

  ASSERT_TRUE(remove_auth_credential_from_file(data.credentials_file(), *legacy, "oauth-transaction"));

  EXPECT_FALSE(fs::exists(data.path()));
}

}  // namespace
}  // namespace qb::auth
