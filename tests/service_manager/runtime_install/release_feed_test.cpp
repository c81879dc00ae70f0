/*
 * Downloads release manifests from a real HTTPS feed on the loopback address and checks the
 * manager's answers, mostly down to the exact sentence. The tests on the fixture place files in
 * the feed's directory, call the manager and compare the result; the download tests also check
 * that no temporary manifest file stays behind. Environment settings made before the manager is
 * built direct it to the feed and its certificate authority. The last test needs no feed: it only
 * inspects the curl command that would be run. The two timeout tests wait in real time, about half
 * a minute and a minute.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_feed_support.hpp"
#include "service_manager/https_download.hpp"
#include "service_manager/local_service_manager.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::free_port;
using testing_support::LoopbackFeed;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;

// A runtime folder that does not exist counts as having no leftovers. `rfind` at position 0 tests
// whether the name starts with the prefix.
std::vector<std::string> leftover_manifests(const fs::path& runtime_dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(runtime_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("manifest-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Members are public: the table's rows arrange the feed through them.
class ReleaseFeed : public testing::Test {
 public:
  // A fatal failure here makes GoogleTest skip the test body, so the tests need not check the feed
  // themselves.
  void SetUp() override { ASSERT_TRUE(feed_.ready()); }

  // Complete and consistent, although no runtime archive is stored at that address. The 1024 bytes
  // only supply a size and digest, which is enough because these tests stop at the manifest.
  json good_manifest() const {
    return testing_support::manifest_for("1.2.0", feed_.url("/files/runtime.tar.gz"), std::string(1024, 'r'));
  }

  // Declared first because the settings below take their values from the running feed, and the
  // manager in turn is built after them.
  LoopbackFeed feed_;
  TempDir root_{"feed-check"};
  ScopedEnvironment host_{"QUORBITAL_UPDATE_HOST", feed_.origin()};
  // Optional so that a row can take the certificate setting away with `reset` and the loop can put
  // it back with `emplace`.
  std::optional<ScopedEnvironment> ca_{std::in_place, "QUORBITAL_UPDATE_CA_FILE", feed_.ca_file().string()};
  LocalServiceManager manager_{
      ServiceDirectories{root_.path() / "data", root_.path() / "home", root_.path() / "config", std::nullopt},
      ServiceConnection{free_port(), Supervisor(QB_AGENTD_PROGRAM)}};
};

// `arrange` gets the fixture as well as the feed, because one row has to change the certificate
// setting.
struct FeedCase {
  const char* label;
  std::function<void(ReleaseFeed&, const LoopbackFeed&)> arrange;
  std::string expected_start;  // "" for a manifest that reads
};

TEST_F(ReleaseFeed, FeedTransfersFailWithNestedSentencesAndLeaveNoManifestFile) {
  const std::string prefix = "Unable to download the local service release manifest: ";
  // Built inside the test, since the expected sentences contain the feed's port, which is chosen
  // at run time. The 404 row arranges nothing: the loop has already removed the manifest.
  const std::vector<FeedCase> cases = {
      {"a 404", [](ReleaseFeed&, const LoopbackFeed&) {},
       prefix + "HTTPS download failed: curl: (22) The requested URL returned error: 404 (" + feed_.origin() + ")"},
      {"an empty 200", [](ReleaseFeed&, const LoopbackFeed& feed) { feed.serve_manifest_text(""); },
       prefix + "HTTPS download returned an empty file"},
      {"a redirect to plain http",
       [](ReleaseFeed& test, const LoopbackFeed& feed) {
         const std::string target = feed.serve_file("manifest.json", test.good_manifest().dump());
         feed.redirect_manifest_to("http://127.0.0.1:" + target.substr(target.rfind(':') + 1));
       },
       prefix + "HTTPS download failed: curl: (1) Protocol \"http\" not supported"},
      {"a redirect to https is followed",
       [](ReleaseFeed& test, const LoopbackFeed& feed) {
         // The counterpart of the row above: the same file reached over https, which shows that
         // redirects as such are allowed.
         feed.redirect_manifest_to(feed.serve_file("manifest.json", test.good_manifest().dump()));
       },
       ""},
      {"an untrusted certificate",
       [](ReleaseFeed& test, const LoopbackFeed& feed) {
         // The manifest itself is good, so the missing certificate setting is the only thing that
         // can make this row fail.
         feed.serve_manifest(test.good_manifest());
         test.ca_.reset();
       },
       prefix + "HTTPS download failed: curl: (60) SSL certificate problem: unable to get local issuer certificate (" +
           feed_.origin() + ")"},
      {"a duplicated key",
       [](ReleaseFeed& test, const LoopbackFeed& feed) {
         // `substr(1)` drops the opening brace of the good manifest, so the text begins with one
         // `version` and holds a second one later. A parser that kept just one of them would
         // accept it.
         feed.serve_manifest_text("{\"version\":\"1.0.0\"," + test.good_manifest().dump().substr(1));
       },
       "The local service release manifest is invalid: duplicate field `version`"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // Each row starts from a feed without manifest or redirect. The error code is ignored because
    // either file may not exist.
    std::error_code ignored;
    fs::remove(feed_.manifest_file(), ignored);
    fs::remove(feed_.manifest_file().string() + ".location", ignored);
    // Renewed for each row, so the row that removes the setting cannot affect those after it.
    ca_.emplace("QUORBITAL_UPDATE_CA_FILE", feed_.ca_file().string());
    test.arrange(*this, feed_);

    auto manifest = manager_.download_runtime_manifest();
    if (test.expected_start.empty()) {
      ASSERT_TRUE(manifest) << manifest.error();
      EXPECT_EQ(manifest->version, "1.2.0");
    } else {
      ASSERT_FALSE(manifest);
      EXPECT_EQ(manifest.error().substr(0, test.expected_start.size()), test.expected_start) << manifest.error();
      // One line for the user, without the command or the local paths it ran with.
      EXPECT_EQ(manifest.error().find('\n'), std::string::npos) << manifest.error();
      EXPECT_EQ(manifest.error().find("/usr/bin/curl"), std::string::npos) << manifest.error();
      EXPECT_EQ(manifest.error().find(manager_.service_runtime_dir().string()), std::string::npos) << manifest.error();
    }
    // Checked after success as well: the downloaded file is temporary even when it reads
    // correctly.
    EXPECT_EQ(leftover_manifests(manager_.service_runtime_dir()), std::vector<std::string>{});
  }
}

TEST_F(ReleaseFeed, AFeedThatSendsNothingForThirtySecondsIsStoppedWithItsAddress) {
  // The stall is reached through a redirect, yet the expected sentence names just the feed's
  // origin and not this route.
  feed_.redirect_manifest_to(feed_.url("/control/stall"));
  const auto started = std::chrono::steady_clock::now();
  auto manifest = manager_.download_runtime_manifest();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), "Unable to download the local service release manifest: The runtime download stalled: no "
                              "data from " + feed_.origin() + " for 30 s.");
  // Well before the transfer's own limit of 60 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
  EXPECT_EQ(leftover_manifests(manager_.service_runtime_dir()), std::vector<std::string>{});
}

TEST_F(ReleaseFeed, AFeedStillSendingAtTheTimeLimitIsStoppedWithItsAddress) {
  // Enough data keeps arriving to stay clear of the 30-second stall rule, so only the limit on the
  // whole transfer can end it.
  feed_.redirect_manifest_to(feed_.url("/control/trickle"));
  auto manifest = manager_.download_runtime_manifest();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), "Unable to download the local service release manifest: The runtime download from " +
                                  feed_.origin() + " did not finish within 60 seconds.");
  EXPECT_EQ(leftover_manifests(manager_.service_runtime_dir()), std::vector<std::string>{});
}

struct CheckCase {
  // No value means that no pointer file exists, which differs from a file with unusable text.
  std::optional<std::string> pointer;
  std::string feed_version;
  json expected;
};

// The rows fix these rules: a newline after the version is ignored, a current version newer than
// the feed's offers no update, and "legacy-embedded" is reported as it stands but counts as
// outdated. Unreadable text is treated like a missing pointer, with a null current version.
TEST_F(ReleaseFeed, UpdateCheckComparesTheCurrentVersionWithTheFeed) {
  for (const auto& test : {
           CheckCase{std::nullopt, "1.2.0", {{"currentVersion", nullptr}, {"latestVersion", "1.2.0"}, {"updateAvailable", true}}},
           CheckCase{"1.2.0", "1.2.0", {{"currentVersion", "1.2.0"}, {"latestVersion", "1.2.0"}, {"updateAvailable", false}}},
           CheckCase{"1.1.9\n", "1.2.0", {{"currentVersion", "1.1.9"}, {"latestVersion", "1.2.0"}, {"updateAvailable", true}}},
           CheckCase{"2.0.0", "1.2.0", {{"currentVersion", "2.0.0"}, {"latestVersion", "1.2.0"}, {"updateAvailable", false}}},
           CheckCase{"legacy-embedded", "1.2.0",
                     {{"currentVersion", "legacy-embedded"}, {"latestVersion", "1.2.0"}, {"updateAvailable", true}}},
           CheckCase{"not a version", "1.2.0", {{"currentVersion", nullptr}, {"latestVersion", "1.2.0"}, {"updateAvailable", true}}},
       }) {
    SCOPED_TRACE(test.pointer.value_or("<no pointer>"));
    std::error_code ignored;
    // Needed because the pointer of the previous row would otherwise remain for a row that wants
    // none.
    fs::remove(manager_.runtime_pointer_path(), ignored);
    if (test.pointer) testing_support::write_text(manager_.runtime_pointer_path(), *test.pointer);
    json manifest = good_manifest();
    manifest["version"] = test.feed_version;
    feed_.serve_manifest(manifest);

    auto check = manager_.check_for_updates();
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(json(*check), test.expected);
    // The check must only read: even the newline in "1.1.9\n" has to be there afterwards. For the
    // row without a pointer, both sides are empty.
    EXPECT_EQ(testing_support::read_text(manager_.runtime_pointer_path()), test.pointer.value_or(""));
  }
}

TEST_F(ReleaseFeed, UpdateCheckReportsTheFirstContentProblem) {
  json manifest = good_manifest();
  manifest["schemaVersion"] = 3;
  feed_.serve_manifest(manifest);
  auto check = manager_.check_for_updates();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "Unsupported local service manifest schema version 3.");

  // The schema version is still 3 here, so the manifest now has two problems. Expecting the
  // artifact sentence fixes the order: the platform's artifact is looked up before the schema
  // version is judged.
  manifest["artifacts"].erase("x86_64-unknown-linux-gnu");
  feed_.serve_manifest(manifest);
  check = manager_.check_for_updates();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "No local service runtime is available for x86_64-unknown-linux-gnu.");
  // A check on its own must not create the directory for installed versions.
  EXPECT_FALSE(fs::exists(manager_.runtime_versions_dir()));
  EXPECT_EQ(leftover_manifests(manager_.service_runtime_dir()), std::vector<std::string>{});
}

// Fixes the exact command line, since the https-only rule for the first address and for redirects
// rests on these arguments.
TEST(HttpsDownload, RunsCurlWithHttpsOnlyArgumentsAndTheCertificateSetting) {
  ScopedEnvironment ca("QUORBITAL_UPDATE_CA_FILE", "/tmp/feed/ca.pem");
  const ChildCommand command =
      https_download_command("https://127.0.0.1:9/updates/latest-runtime.json", "/tmp/out/manifest-1.json",
                             std::chrono::seconds(60));
  EXPECT_EQ(command.program, "/usr/bin/curl");
  EXPECT_EQ(command.description(),
            "/usr/bin/curl --fail --silent --show-error --location --proto =https --proto-redir =https "
            "--connect-timeout 30 --max-time 60 --output /tmp/out/manifest-1.json "
            "https://127.0.0.1:9/updates/latest-runtime.json");
  // The certificate file reaches curl through the child's environment and so does not appear among
  // the arguments.
  EXPECT_EQ(command.environment_overrides, std::vector<std::string>{"CURL_CA_BUNDLE=/tmp/feed/ca.pem"});
  // Counting from 0 after the program name, index 10 is --max-time and index 11 its value, so this
  // shows that the limit follows the caller's duration.
  EXPECT_EQ(https_download_command("https://h/a", "/o", std::chrono::seconds(900)).arguments[11], "900");
}

}  // namespace
}  // namespace qb
