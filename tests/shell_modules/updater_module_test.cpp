// The updater module end to end: a feed and a signed archive served over loopback HTTPS with a
// certificate authority the test makes, a temporary install folder, progress events recorded.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/modules/updater/updater_module.hpp"
#include "support/https_test_server.hpp"
#include "support/tar_gz_writer.hpp"
#include "support/update_signing.hpp"
#include "support/file_text.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::read_text;

// The window side: the events the module sends, as the shell would deliver them.
class RecordingApp final : public AppHandle {
 public:
  // Broadcasts are dropped, so progress sent to every window instead of the calling one would be
  // missing from events().
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({{"label", label}, {"event", event}, {"payload", payload}});
  }
  Result<fs::path> app_data_dir() const override { return fail("not used"); }
  void exit(int) override {}
  // Returns a copy, so a test can walk the events without holding the lock while the module may
  // still send.
  std::vector<json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<json> events_;
};

// Gives each test its own folder holding the install, the downloads, the archive and the server's
// CA file. The module is built on first use, so a test can prepare routes or put in a module with
// other settings beforehand.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/qb-updater-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    install_ = root_ / "install" / "Quorbital";
    fs::create_directories(install_);
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // update runs.
    std::ofstream(install_ / "quorbital") << "old program";
    fs::create_directories(root_ / "downloads");
    // The server writes its CA file into this folder, so the folder must exist first.
    server_.emplace(root_);
    // The entry has the same name as the installed program but other content, so reading that file
    // tells whether an install took place.
    testing::write_tar_gz(root_ / "update.tar.gz", {{"quorbital", testing::EntryKind::file, "new program", 0755}});
    // These bytes are what the server sends, what the tests sign and what the progress totals are
    // compared with.
    archive_ = read_text(root_ / "update.tar.gz");
  }
  // The module goes first because it holds on to the app and may still use the server; the folder
  // goes last, when neither needs its files.
  void TearDown() override {
    module_.reset();
    server_.reset();
    fs::remove_all(root_);
  }

  // Publishes the archive and a feed offering it. A given `url` replaces only the download address
  // in the feed; the archive route is set either way. The signature is passed in, so a test can
  // publish one that does not match.
  void serve_feed(const std::string& version, const std::string& signature, std::string url = "") {
    server_->route("/update.tar.gz", {200, archive_, ""});
    if (url.empty()) url = server_->url("/update.tar.gz");
    json feed = {{"version", version},
                 {"notes", "Fixes"},
                 {"pub_date", "2026-12-01T00:00:00Z"},
                 {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    server_->route("/latest.json", {200, feed.dump(), ""});
  }

  // Builds the module once and then returns the same one, so handles from a check stay known to
  // later calls. The endpoint contains the server's port, which exists only after SetUp has
  // started the server.
  UpdaterModule& module() {
    if (!module_) {
      module_.emplace(app_, UpdaterSettings{.endpoints = {server_->url("/latest.json")},
                                            .pubkey = signer_.public_key_file_base64(),
                                            .trust = {.ca_file = server_->ca_file().string()},
                                            .current_version = "0.0.1-rc.83",
                                            .install_dir = install_,
                                            .download_root = root_ / "downloads"});
    }
    return *module_;
  }

  // Calls an operation and waits for its answer.
  Result<json> call(const std::string& operation, const json& args = json::object()) {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Result<json>> answer;
    // The callback refers to locals of this function. That holds because the function does not
    // return before the answer is stored.
    module().call(operation, args, "main", [&](Result<json> result) {
      std::lock_guard lock(mutex);
      answer.emplace(std::move(result));
      // Notifying while the lock is held keeps the waiting thread from returning and destroying
      // the condition variable during this call.
      answered.notify_one();
    });
    // The lock is taken only after the call has returned, so a callback run directly on this
    // thread does not deadlock. The predicate also covers an answer that arrived before the wait
    // began.
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
  }

  bool downloads_empty() const { return fs::is_empty(root_ / "downloads"); }

  fs::path root_, install_;
  std::string archive_;
  testing::UpdateSigningKey signer_;
  std::optional<testing::HttpsTestServer> server_;
  RecordingApp app_;
  std::optional<UpdaterModule> module_;
};

// Walks one offer through its whole life: check, a premature install, download, install. Version
// 0.0.1 counts as newer than 0.0.1-rc.83 because a release ranks above its own prereleases.
TEST_F(Updater, ChecksDownloadsWithProgressAndInstalls) {
  serve_feed("0.0.1", signer_.sign(archive_));
  auto offer = call("check");
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ((*offer)["version"], "0.0.1");
  EXPECT_EQ((*offer)["currentVersion"], "0.0.1-rc.83");
  EXPECT_EQ((*offer)["date"], "2026-12-01T00:00:00Z");
  EXPECT_EQ((*offer)["body"], "Fixes");
  const json handle = {{"rid", (*offer)["rid"]}, {"progressId", 7}};

  // The refused install must not use up the handle, since the same one is downloaded next.
  auto early = call("install", handle);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "The update must be downloaded before it can be installed.");

  auto downloaded = call("download", handle);
  ASSERT_TRUE(downloaded) << downloaded.error();
  const auto events = app_.events();
  // The least possible is one Started, one Progress and one Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["payload"], (json{{"event", "Started"}, {"data", {{"contentLength", archive_.size()}}}}));
  EXPECT_EQ(events.back()["payload"], (json{{"event", "Finished"}}));
  // How many chunks arrive is left open; only their lengths must add up to the archive's size.
  std::size_t received = 0;
  for (const auto& event : events) {
    EXPECT_EQ(event["label"], "main");
    EXPECT_EQ(event["event"], "updater://progress/7");
    if (event["payload"]["event"] == "Progress") received += event["payload"]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, archive_.size());
  for (const auto& entry : fs::directory_iterator(root_ / "downloads")) {
    // owner_all is mode 0700: whatever lies in the download folder must be closed to the group and
    // others.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_all);
  }

  auto installed = call("install", handle);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(install_ / "quorbital"), "new program");
  // Installing also has to clear away the downloaded files.
  EXPECT_TRUE(downloads_empty());
}

// Passes no progressId, so the combined operation must work without one.
TEST_F(Updater, DownloadAndInstallInOneStep) {
  serve_feed("0.0.2", signer_.sign(archive_));
  auto offer = call("check");
  // A check that finds nothing new also succeeds, with null, so the object test is needed before
  // reading `rid`.
  ASSERT_TRUE(offer && offer->is_object());
  auto installed = call("download_and_install", {{"rid", (*offer)["rid"]}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(install_ / "quorbital"), "new program");
}

// Covers the same version, an earlier prerelease (82 against 83) and a lower release. Each check
// must succeed with null, since having no update is not an error.
TEST_F(Updater, OfferNothingThatIsNotNewer) {
  for (const char* version : {"0.0.1-rc.83", "0.0.1-rc.82", "0.0.0"}) {
    serve_feed(version, signer_.sign(archive_));
    auto offer = call("check");
    ASSERT_TRUE(offer) << version << ": " << offer.error();
    EXPECT_TRUE(offer->is_null()) << version;
  }
}

// A raw answer of the feed address and the exact error the check must give for it.
struct FeedCase {
  const char* name;
  int status;
  std::string body;
  const char* sentence;
};

class UpdateFeedFaults : public Updater, public ::testing::WithParamInterface<FeedCase> {};

// Sets the feed route directly, without serve_feed, so that broken bodies can be sent. No archive
// is published because the check is expected to fail first.
TEST_P(UpdateFeedFaults, FailTheCheck) {
  server_->route("/latest.json", {GetParam().status, GetParam().body, ""});
  auto offer = call("check");
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), GetParam().sentence);
}

// The version is quoted in the message, so a missing one shows as an empty pair of curly quotes.
// plain_http_download must already fail at the check, before any download is requested.
INSTANTIATE_TEST_SUITE_P(
    Feeds, UpdateFeedFaults,
    ::testing::Values(
        FeedCase{"unreadable", 500, "", "The update feed could not be read from 127.0.0.1: HTTP status 500."},
        FeedCase{"not_json", 200, "<html>", "The update feed is not valid JSON."},
        FeedCase{"no_version", 200, R"({"platforms": {}})",
                 "The update feed names no valid release version (\u201c\u201d)."},
        FeedCase{"bad_version", 200, R"({"version": "v2"})",
                 "The update feed names no valid release version (\u201cv2\u201d)."},
        FeedCase{"other_platform_only", 200,
                 R"({"version": "1.0.0", "platforms": {"darwin-aarch64": {"url": "https://x/", "signature": "s"}}})",
                 "The update feed has no release for linux-x86_64."},
        FeedCase{"plain_http_download", 200,
                 R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "http://127.0.0.1/u.tar.gz", "signature": "s"}}})",
                 "The update download must use HTTPS."}),
    [](const auto& info) { return std::string(info.param.name); });

// Puts in a module without the test's CA file. It has to be in place before call(), because
// module() would otherwise build the one that trusts the server.
TEST_F(Updater, RefuseAnUntrustedServer) {
  module_.emplace(app_, UpdaterSettings{.endpoints = {server_->url("/latest.json")},
                                        .pubkey = signer_.public_key_file_base64(),
                                        .trust = {},
                                        .current_version = "0.0.1-rc.83",
                                        .install_dir = install_,
                                        .download_root = root_ / "downloads"});
  serve_feed("0.0.1", signer_.sign(archive_));
  auto offer = call("check");
  ASSERT_FALSE(offer);
  // Only the host is looked for, so the test does not depend on the wording of the TLS error.
  EXPECT_NE(offer.error().find("127.0.0.1"), std::string::npos) << offer.error();
}

// The signature is made by a function because the fixture's key and the archive exist only once
// the test runs.
struct SignatureCase {
  const char* name;
  std::function<std::string(const testing::UpdateSigningKey& signer, const std::string& archive)> signature;
  const char* sentence;
};

class RefusedUpdateDownloads : public Updater, public ::testing::WithParamInterface<SignatureCase> {};

// A bad signature does not prevent the offer; it is found at the download. After that the download
// folder must be empty, no Finished event may have been sent, and installing with the same handle
// must fail and leave the old program in place.
TEST_P(RefusedUpdateDownloads, LeaveNothingToInstall) {
  serve_feed("0.0.1", GetParam().signature(signer_, archive_));
  auto offer = call("check");
  ASSERT_TRUE(offer && offer->is_object());
  const json handle = {{"rid", (*offer)["rid"]}, {"progressId", "p"}};
  auto downloaded = call("download", handle);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), GetParam().sentence);
  EXPECT_TRUE(downloads_empty());
  for (const auto& event : app_.events()) EXPECT_NE(event["payload"]["event"], "Finished");
  auto installed = call("install", handle);
  ASSERT_FALSE(installed);
  EXPECT_EQ(read_text(install_ / "quorbital"), "old program");
}

// The other_key case makes a fresh key pair inside the function and signs the right archive with
// it, so only the key is wrong.
INSTANTIATE_TEST_SUITE_P(
    Signatures, RefusedUpdateDownloads,
    ::testing::Values(
        SignatureCase{"signature_of_other_bytes", [](auto& s, auto&) { return s.sign("other bytes"); },
                      "The update's signature is not valid."},
        SignatureCase{"other_key", [](auto&, auto& a) { return testing::UpdateSigningKey().sign(a); },
                      "The update is signed with another key."},
        SignatureCase{"altered_trusted_comment",
                      [](auto& s, auto& a) {
                        testing::SignatureOptions options;
                        // The archive's own signature stays valid here; only the comment shown
                        // differs from the one that was signed.
                        options.shown_trusted_comment = "timestamp:1\tfile:evil.tar.gz";
                        return s.sign(a, options);
                      },
                      "The update's trusted comment does not match its signature."}),
    [](const auto& info) { return std::string(info.param.name); });

// The feed names an HTTPS address, so the check passes and the plain HTTP target appears only when
// the download follows the redirect. The error text is left open; what counts is the refusal and
// an empty download folder.
TEST_F(Updater, RefuseARedirectToPlainHttp) {
  serve_feed("0.0.1", signer_.sign(archive_), server_->url("/moved"));
  server_->route("/moved", {302, "", "Location: http://127.0.0.1:9/update.tar.gz\r\n"});
  auto offer = call("check");
  ASSERT_TRUE(offer && offer->is_object());
  auto downloaded = call("download", {{"rid", (*offer)["rid"]}});
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(downloads_empty());
}

// No check has run in this test, so the module has made no offer and any number would be unknown
// to it.
TEST_F(Updater, RefuseAnUnknownHandle) {
  auto downloaded = call("download", {{"rid", 99}});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "This update is no longer offered; check for updates again.");
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// Gives the configuration and the environment different values, so each result shows which source
// was used. The variables belong to the whole process, so TearDown removes them before other tests
// run.
class UpdaterSettingsFromTheEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORBITAL_UPDATE_ENDPOINT", "https://127.0.0.1:4443/latest.json", 1);
    setenv("QUORBITAL_UPDATE_PUBKEY", "test-key", 1);
    setenv("QUORBITAL_UPDATE_CA_FILE", "/tmp/test-ca.pem", 1);
    config_.update_endpoints = {"https://updates.example/updates/latest-online.json"};
    config_.update_pubkey = "configured-key";
    config_.version = "0.0.1-rc.83";
  }
  void TearDown() override {
    unsetenv("QUORBITAL_UPDATE_ENDPOINT");
    unsetenv("QUORBITAL_UPDATE_PUBKEY");
    unsetenv("QUORBITAL_UPDATE_CA_FILE");
  }
  AppConfig config_;
};

// The variables are set during both halves; only the test-mode flag differs. Without it the
// configured endpoint and key must stand and no CA file may be taken over.
TEST_F(UpdaterSettingsFromTheEnvironment, ApplyOnlyInTestMode) {
  const auto normal = updater_settings(config_, false, "/opt/Quorbital");
  EXPECT_EQ(normal.endpoints, config_.update_endpoints);
  EXPECT_EQ(normal.pubkey, "configured-key");
  EXPECT_TRUE(normal.trust.ca_file.empty());
  EXPECT_EQ(normal.current_version, "0.0.1-rc.83");
  EXPECT_EQ(normal.install_dir, "/opt/Quorbital");

  const auto testing = updater_settings(config_, true, "/opt/Quorbital");
  // The comparison with a one-element list shows that the test endpoint replaces the configured
  // ones instead of joining them.
  EXPECT_EQ(testing.endpoints, std::vector<std::string>{"https://127.0.0.1:4443/latest.json"});
  EXPECT_EQ(testing.pubkey, "test-key");
  EXPECT_EQ(testing.trust.ca_file, "/tmp/test-ca.pem");
}

}  // namespace
}  // namespace qb
