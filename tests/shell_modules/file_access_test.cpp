// File access limited to paths picked in the save dialog, with whole-file replacement.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/modules/dialog/dialog_module.hpp"
#include "platform/modules/fs/fs_module.hpp"
#include "support/file_text.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::read_text;

// Checks that files_ writes only to paths chosen through a dialog and that each write either
// replaces the whole file or leaves the old one alone. pick() and files_ meet in allowed_: the
// dialog module adds the path there and the file module looks it up, so a test has to pick before
// it writes. call_result() hands back the raw answer for refusals, while call() also expects
// success. names_in_root() exposes partial files left beside the target.
class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, and
    // root_ is read from it only after the call.
    char pattern[] = "/tmp/qb-file-access-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    picked_ = root_ / "report.tar.gz";
  }
  void TearDown() override {
    // Entries cannot be removed from a folder without write permission, so the owner's rights come
    // back first in case a test ended while the folder was read-only.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  // The user picks `path` in the save dialog (answered without showing it).
  json pick(const std::string& path) {
    // The dialog module dies at the end of this call, so the pick survives only through allowed_.
    // An empty `path` plays the cancelled dialog.
    DialogModule dialog(allowed_, nullptr, path);
    return call(dialog, "save", {{"defaultPath", "report.tar.gz"}});
  }

  static Result<json> call_result(ShellModule& module, const std::string& operation, const json& args) {
    // The callback fills this local by reference, so the helper suits only operations that answer
    // before call() returns. With no answer by then, the test fails and the caller gets the error
    // "no answer".
    std::optional<Result<json>> answer;
    module.call(operation, args, "main", [&](Result<json> result) { answer.emplace(std::move(result)); });
    EXPECT_TRUE(answer.has_value()) << operation << " answered later than expected";
    return answer ? std::move(*answer) : Result<json>(fail("no answer"));
  }
  static json call(ShellModule& module, const std::string& operation, const json& args) {
    auto answer = call_result(module, operation, args);
    // ASSERT_* cannot be used in a function that returns a value, so a failure is recorded, the
    // test goes on and the caller receives a null json.
    EXPECT_TRUE(answer) << operation << ": " << answer.error();
    return answer ? *answer : json();
  }

  std::vector<std::string> names_in_root() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_, picked_;
  std::shared_ptr<AllowedPaths> allowed_ = std::make_shared<AllowedPaths>();
  // Must stay below allowed_: members are initialised in declaration order and this one takes a
  // copy of that pointer.
  FsModule files_{allowed_};
};

TEST_F(FileAccess, WriteAPickedFileAtOnce) {
  EXPECT_EQ(pick(picked_.string()), picked_.string());
  call(files_, "write_file", {{"path", picked_.string()}, {"data", {104, 105, 0, 255}}});
  // The length 4 is explicit because the data holds a zero byte: 104, 105, 0, 255 is "hi", NUL,
  // 0xff.
  EXPECT_EQ(read_text(picked_), std::string("hi\0\xff", 4));
  EXPECT_EQ(names_in_root(), std::vector<std::string>{"report.tar.gz"});
}

TEST_F(FileAccess, WriteAPickedFileInChunksAndReplaceItWhenDone) {
  std::ofstream(picked_) << "old content";
  pick(picked_.string());
  const json opened = call(files_, "open", {{"path", picked_.string()}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(opened.contains("rid"));
  EXPECT_EQ(call(files_, "write", {{"rid", opened["rid"]}, {"data", "first "}}), 6);
  EXPECT_EQ(read_text(picked_), "old content") << "the target changes only when the file is complete";
  // The answer counts the bytes of this chunk, not of the file: 6 again, although 12 have been
  // written by now. `done` puts the new content in place and ends the rid, so the later write is
  // refused.
  EXPECT_EQ(call(files_, "write", {{"rid", opened["rid"]}, {"data", "second"}, {"done", true}}), 6);
  EXPECT_EQ(read_text(picked_), "first second");
  EXPECT_EQ(names_in_root(), std::vector<std::string>{"report.tar.gz"});
  EXPECT_FALSE(call_result(files_, "write", {{"rid", opened["rid"]}, {"data", "more"}}));
}

TEST_F(FileAccess, ACancelledDialogAnswersNullAndAllowsNothing) {
  EXPECT_TRUE(pick("").is_null());
  EXPECT_FALSE(call_result(files_, "write_file", {{"path", picked_.string()}, {"data", "x"}}));
}

struct RefusedPath {
  // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string path;  // relative to the test folder unless absolute
};

class UnpickedPaths : public FileAccess, public ::testing::WithParamInterface<RefusedPath> {};

TEST_P(UnpickedPaths, AreRefusedForEveryOperation) {
  pick(picked_.string());
  // The empty path is passed on as it is; joined to root_ it would name the folder instead.
  const std::string path = GetParam().path.starts_with("/") || GetParam().path.empty()
                               ? GetParam().path
                               : (root_ / GetParam().path).string();
  auto written = call_result(files_, "write_file", {{"path", path}, {"data", "x"}});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("only a file picked in the save dialog can be written"), std::string::npos)
      << written.error();
  EXPECT_FALSE(call_result(files_, "open", {{"path", path}, {"options", {{"write", true}}}}));
  EXPECT_EQ(names_in_root(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Paths, UnpickedPaths,
                         ::testing::Values(RefusedPath{"sibling", "other.tar.gz"},
                                           RefusedPath{"relative", "report.tar.gz-relative"},
                                           RefusedPath{"empty", ""},
                                           RefusedPath{"prefix_of_picked", "report.tar"},
                                           RefusedPath{"picked_plus_suffix", "report.tar.gz.sh"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileAccess, MatchAPickedPathAfterNormalisation) {
  pick(picked_.string());
  // "sub" is never created, so opening this spelling directly would fail; it matches because its
  // text normalises to root_/report.tar.gz. The bare name below is relative to the working
  // directory and stays refused.
  const std::string same = (root_ / "sub" / ".." / "." / "report.tar.gz").string();
  call(files_, "write_file", {{"path", same}, {"data", "ok"}});
  EXPECT_EQ(read_text(picked_), "ok");
  EXPECT_FALSE(call_result(files_, "write_file", {{"path", "report.tar.gz"}, {"data", "x"}}));
}

TEST_F(FileAccess, AFailingWriteLeavesTheOldFileAndNoPartialFile) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  std::ofstream(picked_) << "old content";
  pick(picked_.string());
  // The old file itself stays writable, so an overwrite in place would still work. Only creating
  // or renaming entries in the folder is blocked, which is what makes a replacing write fail here.
  fs::permissions(root_, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_FALSE(call_result(files_, "write_file", {{"path", picked_.string()}, {"data", "new"}}));
  fs::permissions(root_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(read_text(picked_), "old content");
  EXPECT_EQ(names_in_root(), std::vector<std::string>{"report.tar.gz"});
}

// The process may write files of at most `bytes` while this lives; larger writes fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process, so it is ignored before the limit drops and restored
    // only after the limit is back. Just the soft limit changes, since an unprivileged process
    // could not raise a lowered hard limit again. Both settings apply to the whole process, so
    // keep the scope short.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
};

TEST_F(FileAccess, AFailingWriteLeavesTheOldFileAndNoPartialFileForEveryOperation) {
  std::ofstream(picked_) << "old content";
  pick(picked_.string());
  // 65536 bytes against a limit of 1024, so the write starts and then fails part of the way.
  const std::string large(64 * 1024, 'x');
  {
    FileSizeLimit limit(1024);
    auto written = call_result(files_, "write_file", {{"path", picked_.string()}, {"data", large}});
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("report.tar.gz could not be written"), std::string::npos) << written.error();

    const json opened = call(files_, "open", {{"path", picked_.string()}, {"options", {{"write", true}}}});
    EXPECT_FALSE(call_result(files_, "write", {{"rid", opened["rid"]}, {"data", large}}));
    EXPECT_FALSE(call_result(files_, "write", {{"rid", opened["rid"]}, {"data", "late"}, {"done", true}}))
        << "a failed file is dropped";
  }
  EXPECT_EQ(read_text(picked_), "old content");
  EXPECT_EQ(names_in_root(), std::vector<std::string>{"report.tar.gz"});
}

TEST_F(FileAccess, RefuseDataThatIsNotBytes) {
  pick(picked_.string());
  // In turn: 300 does not fit in a byte, -1 is negative, an object is not a list, and a bare
  // number is neither text nor a list.
  for (const json& data : {json{1, 2, 300}, json{-1}, json{{"a", 1}}, json(3)}) {
    EXPECT_FALSE(call_result(files_, "write_file", {{"path", picked_.string()}, {"data", data}})) << data.dump();
  }
  EXPECT_FALSE(fs::exists(picked_));
}

TEST_F(FileAccess, OpenForReadingIsRefused) {
  pick(picked_.string());
  EXPECT_FALSE(call_result(files_, "open", {{"path", picked_.string()}, {"options", {{"read", true}}}}));
}

TEST_F(FileAccess, KeepTheModeOfTheReplacedFile) {
  std::ofstream(picked_) << "old";
  // 0640 differs from the 0644 a new file gets under umask 022 and from mkstemp's 0600, so the
  // mode can only match if it was carried over.
  fs::permissions(picked_, static_cast<fs::perms>(0640));
  pick(picked_.string());
  call(files_, "write_file", {{"path", picked_.string()}, {"data", "new"}});
  EXPECT_EQ(fs::status(picked_).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
}

}  // namespace
}  // namespace qb
