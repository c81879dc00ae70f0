/*
 * Runs whole runtime installations against a local HTTPS feed. Each test publishes an archive and
 * its manifest, calls the manager or a command, and then checks the disk, the version pointer, the
 * running service and the reported progress. The fixture owns the feed and points the update
 * settings at it, so an offer must be made before an installation or update check that is to find
 * it. Tests of the commands also swap the process-wide log output for a collector and put it back
 * before their assertions.
 */
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "commands/service.hpp"
#include "runtime_feed_support.hpp"
#include "supervised_service.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::CollectingOutput;
using nlohmann::json;
using testing_support::ArchiveEntry;
using testing_support::LoopbackFeed;
using testing_support::read_text;
using testing_support::ScopedEnvironment;

// Stays alive for 600 seconds without answering anything, so the installation fails on its health
// check and not because the process exited early. The exec replaces the shell, which leaves a
// single process to stop.
constexpr const char* kNeverHealthy = "#!/bin/sh\nexec sleep 600\n";

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type and keeps the permission, setuid, setgid and sticky bits. A missing path gives 0
// from the zeroed struct, which matches none of the expected modes.
unsigned mode_of(const fs::path& path) {
  struct stat metadata {};
  ::lstat(path.c_str(), &metadata);
  return metadata.st_mode & 07777;
}

// Tells whether a file was replaced by a new one. Overwriting in place keeps the inode number, so
// the reinstallation test compares the contents as well.
ino_t inode_of(const fs::path& path) {
  struct stat metadata {};
  ::lstat(path.c_str(), &metadata);
  return metadata.st_ino;
}

// Records each emitted event; the only application part the install command needs.
class RecordingApp final : public AppHandle {
 public:
  explicit RecordingApp(fs::path data_dir) : data_dir_(std::move(data_dir)) {}
  // Converts the ordered payload to plain json, so later comparisons do not depend on key order.
  // The lock covers emitters on several threads.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events.push_back({std::string(event), payload});
  }
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  Result<fs::path> app_data_dir() const override { return data_dir_; }
  void exit(int) override {}

  // Read without the lock, so look at it only after the command under test has returned.
  std::vector<std::pair<std::string, json>> events;

 private:
  fs::path data_dir_;
  std::mutex mutex_;
};

// Starts with nothing installed; the feed offers what each test serves.
class RuntimeInstall : public testing_support::SupervisedService {
 protected:
  // Runs after the base fixture and the members below are built, so a runtime already placed in
  // the data directory is gone before the test body starts.
  RuntimeInstall() { fs::remove_all(data_dir() / "service-runtime"); }

  // Serves `version` whose "quorbital" is the stand-in service (or `executable`), with a data
  // file and a directory beside it.
  void offer(const std::string& version, std::optional<std::string> executable = std::nullopt) const {
    // The archive modes differ on purpose from the installed ones: 0700 must become 0755 for the
    // executable, 0600 must become 0644 for the notes, and 0755 must become 0644 for the tool. An
    // installer that copied modes from the archive would fail the first test.
    const std::string archive = testing_support::tar_gz({
        ArchiveEntry::file("quorbital", executable.value_or(read_text(QB_STAND_IN_SERVICE)), 0700),
        ArchiveEntry::directory("share"),
        ArchiveEntry::file("share/notes.txt", "release " + version + "\n", 0600),
        ArchiveEntry::file("share/tool", "#!/bin/sh\n", 0755),
    });
    // The archive has to be served first, because the manifest is built from what serve_file
    // returns and from the archive's own bytes.
    const std::string name = "runtime-" + version + ".tar.gz";
    feed_.serve_manifest(testing_support::manifest_for(version, feed_.serve_file(name, archive), archive));
  }

  // Passes a progress callback in either case; with no vector given, the steps are dropped.
  Result<ServiceStatus> install(std::vector<ServiceInstallProgress>* steps = nullptr) const {
    return manager_.install_or_update_with_progress([&](const ServiceInstallProgress& step) {
      if (steps) steps->push_back(step);
    });
  }

  // The pointer file holds the bare version. Tests compare it exactly, so a trailing newline would
  // make them fail.
  std::string pointer() const { return read_text(manager_.runtime_pointer_path()); }
  fs::path version_dir(const std::string& version) const { return manager_.runtime_versions_dir() / version; }

  // Must stay above the two settings, whose initialisers ask it for its origin and certificate
  // file. Members are destroyed in reverse order, so the settings also go before the feed does.
  LoopbackFeed feed_;
  ScopedEnvironment host_{"QUORBITAL_UPDATE_HOST", feed_.origin()};
  ScopedEnvironment ca_{"QUORBITAL_UPDATE_CA_FILE", feed_.ca_file().string()};
};

// The messages with the download steps folded into one, and the download percentages.
struct StepSummary {
  std::vector<std::string> messages;
  // Holds -1 for a download step that carried no progress, which fails the checks on the first
  // value and on rising values.
  std::vector<int> percentages;
};

// Folds neighbouring download steps alone; another message reported twice stays twice and breaks
// the comparison with the expected list. For example, checking, downloading at 0, downloading at
// 40 and verifying give three messages and the percentages 0 and 40.
StepSummary summarize(const std::vector<ServiceInstallProgress>& steps) {
  StepSummary summary;
  for (const auto& step : steps) {
    const bool download = step.message.rfind("Downloading local service runtime ", 0) == 0;
    // Recorded before the fold below skips the step, so no percentage is lost.
    if (download) summary.percentages.push_back(step.progress ? *step.progress : -1);
    if (download && !summary.messages.empty() && summary.messages.back() == step.message) continue;
    summary.messages.push_back(step.message);
  }
  return summary;
}

// Names version 1.2.0 in its download step, so a test that compares with this list must offer
// exactly that version.
const std::vector<std::string> kWholeInstallation = {
    "Checking for local service updates", "Downloading local service runtime 1.2.0",
    "Verifying local service runtime",    "Installing local service files",
    "Activating local service runtime",   "Starting local service",
    "Installation complete",
};

TEST_F(RuntimeInstall, FirstInstallationReportsEveryStepAndLeavesTheServiceRunning) {
  ASSERT_TRUE(feed_.ready());
  offer("1.2.0");
  std::vector<ServiceInstallProgress> steps;
  auto status = install(&steps);
  ASSERT_TRUE(status) << status.error();

  const StepSummary summary = summarize(steps);
  EXPECT_EQ(summary.messages, kWholeInstallation);
  ASSERT_FALSE(summary.percentages.empty());
  EXPECT_EQ(summary.percentages.front(), 0);
  // Percentages must rise strictly: 0, 40, 40 fails on the repeat. The last one need not be 100,
  // since small downloads may report few steps.
  for (std::size_t i = 1; i < summary.percentages.size(); ++i) {
    EXPECT_GT(summary.percentages[i], summary.percentages[i - 1]);
    EXPECT_LE(summary.percentages[i], 100);
  }
  // Progress belongs to download steps and the final message; the other steps must leave it empty,
  // not report 0.
  for (const auto& step : steps) {
    const bool carries_progress = step.message.rfind("Downloading", 0) == 0 || step.message == "Installation complete";
    EXPECT_EQ(step.progress.has_value(), carries_progress) << step.message;
  }
  EXPECT_EQ(steps.back().progress, std::optional<std::uint8_t>(100));

  EXPECT_EQ(json(*status), json({{"available", true}, {"installed", true}, {"serviceVersion", "1.2.0"}, {"running", true},
                                 {"apiResponding", true}, {"enabled", true}}));
  EXPECT_TRUE(manager_.service_is_healthy());
  EXPECT_EQ(pointer(), "1.2.0");
  EXPECT_EQ(read_text(manager_.enabled_path()), "enabled");
  EXPECT_EQ(mode_of(version_dir("1.2.0") / "quorbital"), 0755u);
  EXPECT_EQ(mode_of(version_dir("1.2.0") / "share"), 0755u);
  EXPECT_EQ(mode_of(version_dir("1.2.0") / "share" / "notes.txt"), 0644u);
  // The tool was packed as 0755, so this shows that the executable bit is not carried over from
  // the archive.
  EXPECT_EQ(mode_of(version_dir("1.2.0") / "share" / "tool"), 0644u);
  EXPECT_EQ(read_text(version_dir("1.2.0") / "share" / "notes.txt"), "release 1.2.0\n");
}

// Installs a working 1.0.0 first so that there is something to return to. After 1.1.0 fails, the
// pointer and the running service must be back on 1.0.0, while the files of 1.1.0 stay on disk.
TEST_F(RuntimeInstall, ARuntimeThatNeverBecomesHealthyRollsBackToThePreviousVersion) {
  ASSERT_TRUE(feed_.ready());
  offer("1.0.0");
  ASSERT_TRUE(install());
  offer("1.1.0", kNeverHealthy);

  auto failed = install();
  ASSERT_FALSE(failed);
  const std::string start = "Local service version 1.1.0 was installed but failed its startup check: ";
  // Compares the start alone, because the text after the colon depends on how the startup check
  // failed. The next check makes sure that no failed recovery was added to it.
  EXPECT_EQ(failed.error().substr(0, start.size()), start) << failed.error();
  EXPECT_EQ(failed.error().find("Previous runtime recovery also failed"), std::string::npos) << failed.error();
  EXPECT_EQ(pointer(), "1.0.0");
  EXPECT_TRUE(manager_.service_is_healthy());
  auto running = manager_.launch_agent_is_running();
  ASSERT_TRUE(running);
  EXPECT_TRUE(*running);
  EXPECT_TRUE(fs::is_regular_file(version_dir("1.0.0") / "quorbital"));
  EXPECT_TRUE(fs::is_regular_file(version_dir("1.1.0") / "quorbital"));
  EXPECT_EQ(read_text(manager_.enabled_path()), "enabled");
}

// With no previous version to return to, undoing the activation means removing the pointer and the
// agent file and unloading the agent. The unpacked files and the enabled setting stay.
TEST_F(RuntimeInstall, AFirstRuntimeThatNeverBecomesHealthyLeavesNoPointerAndNoAgent) {
  ASSERT_TRUE(feed_.ready());
  offer("1.1.0", kNeverHealthy);
  auto failed = install();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("Local service version 1.1.0 was installed but failed its startup check: ", 0), 0u)
      << failed.error();
  EXPECT_FALSE(fs::exists(manager_.runtime_pointer_path()));
  EXPECT_FALSE(fs::exists(manager_.launch_agent_path()));
  auto loaded = manager_.is_loaded(target());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  EXPECT_TRUE(fs::is_regular_file(version_dir("1.1.0") / "quorbital"));
  EXPECT_EQ(read_text(manager_.enabled_path()), "enabled");
}

TEST_F(RuntimeInstall, ReinstallingTheInstalledVersionKeepsItsFiles) {
  ASSERT_TRUE(feed_.ready());
  offer("1.2.0");
  ASSERT_TRUE(install());
  const ino_t executable = inode_of(version_dir("1.2.0") / "quorbital");
  const ino_t notes = inode_of(version_dir("1.2.0") / "share" / "notes.txt");
  // The manifest is built from this new archive, so its checksum matches and the second
  // installation gets past verification. The version directory that already exists must still win
  // over the new bytes.
  offer("1.2.0", read_text(QB_STAND_IN_SERVICE) + "different bytes");

  auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(inode_of(version_dir("1.2.0") / "quorbital"), executable);
  EXPECT_EQ(inode_of(version_dir("1.2.0") / "share" / "notes.txt"), notes);
  EXPECT_EQ(read_text(version_dir("1.2.0") / "quorbital"), read_text(QB_STAND_IN_SERVICE));
  EXPECT_TRUE(manager_.service_is_healthy());
}

// Installing follows the feed even to a lower version; the version order matters to the update
// check, which would not offer 1.5.0 over 2.0.0. The newer directory is kept.
TEST_F(RuntimeInstall, AnOlderFeedVersionInstallsAndBecomesCurrent) {
  ASSERT_TRUE(feed_.ready());
  offer("2.0.0");
  ASSERT_TRUE(install());
  offer("1.5.0");
  auto older = install();
  ASSERT_TRUE(older) << older.error();
  EXPECT_EQ(older->service_version, std::optional<std::string>("1.5.0"));
  EXPECT_EQ(pointer(), "1.5.0");
  EXPECT_TRUE(older->running);
  EXPECT_TRUE(manager_.service_is_healthy());
  EXPECT_TRUE(fs::is_directory(version_dir("2.0.0")));
}

TEST_F(RuntimeInstall, ASecondInstallationWaitsAndThenRunsInFull) {
  ASSERT_TRUE(feed_.ready());
  offer("1.2.0");
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> log;
  auto run = [&](int who) {
    // Each thread works on its own copy of the manager, so the operation lock has to hold between
    // copies and not just within one object.
    const LocalServiceManager copy = manager_;
    return copy.install_or_update_with_progress([&, who](const ServiceInstallProgress& step) {
      std::lock_guard lock(mutex);
      log.emplace_back(who, step.message);
    });
  };

  std::optional<Result<ServiceStatus>> first;
  std::optional<Result<ServiceStatus>> second;
  {
    // Kept in an optional so that the lock can be released in the middle of the scope. It is
    // checked before a thread starts, because returning early with a joinable thread would end the
    // process.
    std::optional<LocalServiceManager::OperationLock> held;
    held.emplace(manager_.lock_operation());
    ASSERT_TRUE(*held);
    std::thread one([&] { first.emplace(run(1)); });
    // Gives the first thread time to reach the lock. The later checks read the actual order from
    // the log, so either thread may go first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread two([&] { second.emplace(run(2)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      // The block ends before the update check, so the log mutex is not held while callbacks may
      // need it.
      std::lock_guard lock(mutex);
      EXPECT_TRUE(log.empty()) << "an installation ran while the lock was held";
    }
    // The update check takes no lock: it answers while installations wait for it.
    auto check = manager_.check_for_updates();
    EXPECT_TRUE(check && check->latest_version == "1.2.0") << (check ? check->latest_version : check.error());
    // Must come before the joins: both threads wait for this lock, and joining first would never
    // return.
    held.reset();
    one.join();
    two.join();
  }
  ASSERT_TRUE(first && *first) << (first ? first->error() : "");
  ASSERT_TRUE(second && *second) << (second ? second->error() : "");

  ASSERT_FALSE(log.empty());
  const int leader = log.front().first;
  std::vector<ServiceInstallProgress> leading;
  std::vector<ServiceInstallProgress> following;
  bool switched = false;
  // Once the second installation has logged a step, the flag stays set, so a later step of the
  // leader fails. The order 1, 1, 2, 2 passes, while 1, 1, 2, 1 fails at the last entry.
  for (const auto& [who, message] : log) {
    if (who != leader) switched = true;
    EXPECT_EQ(who == leader, !switched) << "interleaved at " << message;
    (who == leader ? leading : following).push_back({message, std::nullopt});
  }
  EXPECT_EQ(summarize(leading).messages, kWholeInstallation);
  // The second run is not cut short although 1.2.0 is already in place by then; it downloads and
  // reports each step again.
  EXPECT_EQ(summarize(following).messages, kWholeInstallation);
}

TEST_F(RuntimeInstall, TheInstallCommandReportsAFailureOnceAsEventErrorAndLogLine) {
  ASSERT_TRUE(feed_.ready());
  auto lines = std::make_shared<std::vector<std::string>>();
  log::install(std::make_unique<CollectingOutput>(lines), log::Filter{});
  // The executable sits under bin and not at the top. The checksum matches, so the failure comes
  // from unpacking and not from verification.
  const std::string archive = testing_support::tar_gz({ArchiveEntry::file("bin/quorbital", "x", 0755)});
  feed_.serve_manifest(testing_support::manifest_for("1.2.0", feed_.serve_file("bad.tar.gz", archive), archive));

  RecordingApp app(data_dir());
  auto answer = commands::service_install_or_update(app, std::make_shared<LocalServiceManager>(manager_));
  // Put back before the first assertion, since a failing ASSERT returns at once and would leave
  // the collector installed for later tests.
  log::install(nullptr, log::Filter{});

  ASSERT_FALSE(answer);
  const std::string sentence =
      "Unable to safely install the local service runtime: Runtime archive does not contain the expected service "
      "executable";
  EXPECT_EQ(answer.error(), sentence);
  ASSERT_FALSE(app.events.empty());
  for (const auto& [event, payload] : app.events) EXPECT_EQ(event, "local-service-install-progress");
  // The progress key must be present with a null value; leaving it out would not compare equal.
  EXPECT_EQ(app.events.front().second, json({{"message", "Checking for local service updates"}, {"progress", nullptr}}));
  EXPECT_EQ(app.events.back().second, json({{"message", "Installation failed: " + sentence}, {"progress", nullptr}}));
  EXPECT_NE(std::find(lines->begin(), lines->end(), "ERROR service_manager Local service install or update failed: " + sentence),
            lines->end());
}

TEST_F(RuntimeInstall, TheUpdateCheckCommandAnswersTheCheckAndLogsItsFailure) {
  ASSERT_TRUE(feed_.ready());
  offer("1.2.0");
  auto service = std::make_shared<LocalServiceManager>(manager_);
  auto answer = commands::service_check_for_updates(service);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json({{"currentVersion", nullptr}, {"latestVersion", "1.2.0"}, {"updateAvailable", true}}));

  auto lines = std::make_shared<std::vector<std::string>>();
  // Installed after the successful check, so the count of one line below covers the failing check
  // alone.
  log::install(std::make_unique<CollectingOutput>(lines), log::Filter{});
  // Without its manifest the feed still runs, so the check fails in the download and not while
  // reading JSON.
  fs::remove(feed_.manifest_file());
  auto failed = commands::service_check_for_updates(service);
  log::install(nullptr, log::Filter{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("Unable to download the local service release manifest: HTTPS download failed: ", 0), 0u);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(lines->front(), "ERROR service_manager Local service update check failed: " + failed.error());
}

}  // namespace
}  // namespace qb
