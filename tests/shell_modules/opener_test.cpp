// The opener against a stand-in file manager on a private session bus and a recording default
// handler installed in a private data folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/modules/opener/opener_module.hpp"
#include "support/dbus_test_services.hpp"
#include "support/file_text.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

using test::read_text;

// Opens addresses and reveals files through the opener module and observes the effect from
// outside. SetUp builds a private desktop setup in which a small script is the default handler for
// web and mail addresses and folders; it appends what it is given to a log that opened() waits
// for. A launcher that would create a marker file shows whether an item was run instead of
// revealed. Revealing goes to a file manager on the private bus, if a test starts one, and
// otherwise to the folder's default handler.
Result<nlohmann::json> call(ShellModule& module, std::string_view operation, const nlohmann::json& args) {
  std::optional<Result<nlohmann::json>> answer;
  module.call(operation, args, "main", [&](Result<nlohmann::json> result) { answer.emplace(std::move(result)); });
  return answer ? std::move(*answer) : Result<nlohmann::json>(fail("no answer"));
}

// Every run gets its own folders; the desktop's handler database is read from them, so this
// must happen before GIO first looks (each test runs in its own process under CTest).
class Opener : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorbital-opener-" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left, such as an old log that would
    // make a test pass or fail wrongly.
    fs::remove_all(root_);
    const fs::path data = root_ / "data", config = root_ / "config", applications = data / "applications";
    fs::create_directories(applications);
    fs::create_directories(config);
    log_ = root_ / "opened.log";
    const fs::path recorder = root_ / "recorder";
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // on disk before it is made executable. It writes its first argument and a line break per
    // call.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
    chmod(recorder.c_str(), 0755);
    std::ofstream(applications / "quorbital-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\n"
        << "Exec=" << recorder.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;\n";
    // Names the recorder as the default for each kind; without this the choice of handler would be
    // left to the desktop's own rules.
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=quorbital-recorder.desktop\nx-scheme-handler/https=quorbital-recorder.desktop\n"
        << "x-scheme-handler/mailto=quorbital-recorder.desktop\ninode/directory=quorbital-recorder.desktop\n";
    // Both the user's and the system's folders are redirected, so no application installed on the
    // machine can be picked and started by a test.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
    test::use_private_session_bus();

    // An executable launcher whose running would leave a mark.
    launcher_ = root_ / "items" / "run-me.desktop";
    fs::create_directories(launcher_.parent_path());
    marker_ = root_ / "launched";
    // Running this launcher would create the marker file, so a missing marker is the sign that it
    // was not started.
    std::ofstream(launcher_) << "[Desktop Entry]\nType=Application\nName=Run me\nExec=/usr/bin/touch " << marker_.string()
                             << "\n";
    chmod(launcher_.c_str(), 0755);
    // Made last, once the environment, the bus and the launcher are in place.
    module_ = make_opener_module();
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string opened() {
    // The handler is a separate process. The shell creates the log before printf writes to it, so
    // existence alone is not enough and the text must also be non-empty.
    test::pump_main_context_until([&] { return fs::exists(log_) && !read_text(log_).empty(); });
    return read_text(log_);
  }

  fs::path root_, log_, launcher_, marker_;
  std::unique_ptr<ShellModule> module_;
};

TEST_F(Opener, OpensAnAddressOfTheScopeWithTheDefaultHandler) {
  ASSERT_TRUE(call(*module_, "open_url", {{"url", "mailto:someone@example.com"}}).ok());
  EXPECT_EQ(opened(), "mailto:someone@example.com\n");
}

TEST_F(Opener, RefusesWhatTheScopeDoesNotHoldAndNamedPrograms) {
  struct Case {
    nlohmann::json args;
    const char* error;
  };
  // The path to a program has no scheme and so is no URL at all. The last case uses an address of
  // an ordinary kind, so that naming the program is what gets it refused.
  const Case cases[] = {
      {{{"url", "file:///etc/passwd"}}, "Addresses of the kind file: are not allowed."},
      {{{"url", "javascript:alert(1)"}}, "Addresses of the kind javascript: are not allowed."},
      {{{"url", "/usr/bin/xterm"}}, "The address is not a valid URL."},
      {{{"url", "https://example.com/"}, {"with", "firefox"}}, "Opening an address with a named program is not allowed."},
  };
  for (const auto& c : cases) {
    auto answer = call(*module_, "open_url", c.args);
    ASSERT_FALSE(answer.ok()) << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(Opener, RevealShowsALauncherInTheFileManagerWithoutRunningIt) {
  test::FileManagerServer file_manager;
  ASSERT_TRUE(call(*module_, "reveal_item_in_dir", {{"path", launcher_.string()}}).ok());
  EXPECT_EQ(file_manager.shown_items(), std::vector<std::string>{"file://" + launcher_.string()});
  EXPECT_FALSE(fs::exists(marker_));
  EXPECT_FALSE(fs::exists(log_));
}

// No file manager is started here, so revealing falls back to the folder. The recorder is the
// default for inode/directory, which is why the log receives it.
TEST_F(Opener, RevealWithoutAFileManagerOpensTheFolderNotTheItem) {
  ASSERT_TRUE(call(*module_, "reveal_item_in_dir", {{"path", launcher_.string()}}).ok());
  // The handler is given the folder (GIO hands a local file's path for %u), never the item.
  EXPECT_EQ(opened(), launcher_.parent_path().string() + "\n");
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(Opener, RevealRefusesRelativeMissingAndNonFilePaths) {
  // A relative path, a path that does not exist and a web address are all refused. The number
  // below must give an error as well, not an exception.
  for (const char* path : {"items/run-me.desktop", "/nonexistent/quorbital/item", "https://example.com/"}) {
    EXPECT_FALSE(call(*module_, "reveal_item_in_dir", {{"path", path}}).ok()) << path;
  }
  EXPECT_FALSE(call(*module_, "reveal_item_in_dir", {{"path", 3}}).ok());
}

}  // namespace
}  // namespace qb
