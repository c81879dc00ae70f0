// Voice model downloads from the loopback HTTPS feed server: transfers that end well or badly,
// cancels (also of a server that never answers), synthesis archives good and hostile, progress
// over two files, the replacement of an installed folder, and digests that are not pinned.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "runtime_feed_support.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/model_download.hpp"
#include "voice_models/test_catalog.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;
using testing_support::ArchiveEntry;
using testing_support::LoopbackFeed;
using testing_support::read_text;
using testing_support::sha256_hex;
using testing_support::tar_bz2;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

// The id also names the model's folder below the download root, and the file name is looked up
// inside that folder, so both must agree with the catalog.
constexpr const char* kWhisperId = "whisper-tiny-en";
constexpr const char* kWhisperFile = "ggml-tiny.en.bin";
constexpr const char* kRyanId = "sherpa-piper-ryan-us-medium-int8";
constexpr const char* kRyanPrefix = "vits-piper-en_US-ryan-medium-int8";
constexpr const char* kRyanModel = "en_US-ryan-medium.onnx";
// These sentences are compared in full, so a change of wording in the service has to be repeated
// here.
constexpr const char* kCancelled = "Local voice model download was cancelled.";
constexpr const char* kUnsafePath = "The speech synthesis model archive contains an unsafe path.";
constexpr const char* kMissingFiles = "The speech synthesis model archive is missing required model files.";
constexpr const char* kUnexpectedType = "The speech synthesis model archive contains an unexpected file type.";
constexpr const char* kNotPinned =
    "This local voice model cannot be downloaded yet: its checksum is not pinned in this build.";

// Records every event; answers the data directory it was given.
class RecordingApp final : public AppHandle {
 public:
  explicit RecordingApp(fs::path data) : data_(std::move(data)) {}
  // Some tests run the download on a second thread while the test thread goes on, so the list is
  // locked. The event name is stored as a string because the view need not outlive the call.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  // Events for a single receiver are dropped, so progress() sees what was sent through emit and
  // nothing else.
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  Result<fs::path> app_data_dir() const override { return data_; }
  void exit(int) override {}

  // Returns copies in the order of arrival, so the caller can go through them without holding the
  // lock.
  std::vector<nlohmann::ordered_json> progress() {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> payloads;
    for (const auto& [event, payload] : events_) {
      if (event == voice_models::kDownloadProgressEvent) payloads.push_back(payload);
    }
    return payloads;
  }

 private:
  fs::path data_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

std::string model_bytes(std::size_t length, char seed) {
  std::string bytes(length, '\0');
  // 251 is prime and 131 is not a multiple of it, so neighbouring bytes differ and the pattern
  // repeats after 251 bytes. Another seed shifts the pattern and gives other content, which keeps
  // the archive's model and the lexicon apart in the test that uses both.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<unsigned char>(seed)) % 251);
  return bytes;
}

// Changes one digit and leaves 64 lowercase hex digits, so the value still counts as a pinned
// digest and the failure comes from comparing the checksum, not from the check of the pin. The
// digest must not be empty.
std::string flipped(std::string digest) {
  digest[0] = digest[0] == '0' ? '1' : '0';
  return digest;
}

// Gives each test its own feed server, data directory and event recorder, so neither installed
// folders nor the request log carry over. Tests describe a catalog as JSON, build a service from
// it, call download() and then look at the folders below root().
class ModelDownloads : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing server is reported
  // once and not as a series of download errors.
  void SetUp() override { ASSERT_TRUE(feed_.ready()) << "the loopback feed server did not start"; }

  fs::path root() const { return data_.path() / "voice-models"; }
  // Has to follow the service's own naming, here a hidden folder beside the final one such as
  // ".whisper-tiny-en-download". If the two drifted apart, the checks that staging is gone would
  // pass without proving anything.
  fs::path staging(const std::string& key) const { return root() / ("." + key + "-download"); }

  // A service whose catalog is `catalog` (the test catalog's JSON form) and which trusts the feed.
  std::shared_ptr<VoiceAudioService> service_with(const nlohmann::json& catalog) {
    const fs::path file = data_.path() / "catalog.json";
    write_text(file, catalog.dump());
    auto models = voice_models::load_voice_model_table(file);
    // The fatal ASSERT macros need a function returning void, so a catalog that does not load is
    // noted with EXPECT here.
    EXPECT_TRUE(models) << models.error();
    return std::make_shared<VoiceAudioService>(
        VoiceServiceOptions{std::move(models).value(), {feed_.ca_file().string()}});
  }

  nlohmann::json whisper_catalog(const std::string& url, const std::string& sha256, std::uint64_t size) {
    return {{"whisper", {{kWhisperId, {{"url", url}, {"sha256", sha256}, {"size", size}}}}}};
  }

  nlohmann::json piper_catalog(const std::string& archive) {
    // The piper row names no URL, just a digest and a size below a common base, so the archive
    // must be served under exactly the name the service appends to that base.
    feed_.serve_file(std::string(kRyanPrefix) + ".tar.bz2", archive);
    // Digest and size are taken from the archive itself, so even an archive with bad entries
    // passes both checks and is judged by its contents.
    return {{"ttsReleaseBase", feed_.url("/files")},
            {"piper", {{kRyanId, {{"sha256", sha256_hex(archive)}, {"archiveSize", archive.size()}}}}}};
  }

  Result<void> download(VoiceAudioService& service, const std::string& id) {
    return service.download_model(root(), id, app_);
  }

  // An installed folder that a failed download must leave as it is.
  void install_previous(const std::string& key) { write_text(root() / key / "previous.bin", "the previous model"); }
  bool previous_intact(const std::string& key) const {
    return read_text(root() / key / "previous.bin") == "the previous model";
  }

  // Serves two purposes: tests wait until a route shows up here before they cancel, and an empty
  // log shows that a refusal came before any request.
  std::string requests() const { return read_text(feed_.root() / "requests.log"); }

  LoopbackFeed feed_;
  TempDir data_{"voice-data"};
  // Members are built in the order of declaration and this one reads data_.path(), so it has to
  // stay below data_.
  RecordingApp app_{data_.path()};
};

struct TransferCase {
  std::string name;
  std::string route;      // where the catalog points; NAME is the served file's name
  std::int64_t size_off;  // the pin's size minus the served file's size
  bool flip_digest;
  std::string sentence;   // empty: the download succeeds
};

// Without this, GoogleTest would print the raw bytes of the row. It is found through the namespace
// of the type, so it must stay in the same one.
void PrintTo(const TransferCase& row, std::ostream* out) { *out << row.name; }

class Transfers : public ModelDownloads, public testing::WithParamInterface<TransferCase> {};

TEST_P(Transfers, EndWithTheirSentenceAndKeepThePreviousModel) {
  const TransferCase& row = GetParam();
  const std::string content = model_bytes(300'000, 'w');
  const std::string url = feed_.serve_file("model.bin", content);
  std::string route = row.route;
  // A route holds at most one of the two placeholders: NAME for the bare file name, or URL for the
  // complete address that a redirect should lead to.
  if (auto at = route.find("NAME"); at != std::string::npos) route.replace(at, 4, "model.bin");
  if (auto at = route.find("URL"); at != std::string::npos) route.replace(at, 3, url);
  const std::string digest = row.flip_digest ? flipped(sha256_hex(content)) : sha256_hex(content);
  // The offset may be negative. Added to the unsigned size it wraps round to the right value, so
  // 300,000 with -1 pins 299,999 bytes.
  auto service = service_with(whisper_catalog(feed_.url(route), digest, content.size() + row.size_off));
  install_previous(kWhisperId);
  // Staging left by an earlier run must neither stop the new download nor end up in the installed
  // model.
  write_text(staging(kWhisperId) / "left-over", "from an interrupted run");

  auto result = download(*service, kWhisperId);

  // Checked ahead of the branch because staging has to be gone after success and failure alike.
  EXPECT_FALSE(fs::exists(staging(kWhisperId)));
  if (row.sentence.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_text(root() / kWhisperId / kWhisperFile), content);
    EXPECT_TRUE(fs::exists(root() / kWhisperId / ".verified"));
    // The new folder replaces the old one as a whole instead of being merged into it, and the copy
    // set aside during the exchange is deleted afterwards.
    EXPECT_FALSE(fs::exists(root() / kWhisperId / "previous.bin"));
    EXPECT_FALSE(fs::exists(root() / ".whisper-tiny-en-previous"));
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.sentence);
    EXPECT_TRUE(previous_intact(kWhisperId));
  }
}

// The file is 300,000 bytes long. WrongLengthHeader pins 300,001 and fails with the sentence about
// the size, while OneByteExtraWithoutHeader pins 299,999 and is reported as incomplete, as is the
// endless answer. OtherDigest has the right size, so the checksum alone can reject it. The names
// become part of the test names, which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Server, Transfers,
    testing::Values(
        TransferCase{"ExactFile", "/files/NAME", 0, false, ""},
        TransferCase{"Redirected", "/control/redirect?to=URL", 0, false, ""},
        TransferCase{"WrongLengthHeader", "/files/NAME", 1, false,
                     "The local voice model download has an unexpected file size."},
        TransferCase{"OneByteExtraWithoutHeader", "/control/unannounced/NAME", -1, false,
                     "The local voice model download is incomplete."},
        TransferCase{"Endless", "/control/endless", 0, false, "The local voice model download is incomplete."},
        TransferCase{"Truncated", "/control/truncated/NAME", 1000, false,
                     "The local voice model download was interrupted."},
        TransferCase{"NotFound", "/control/status/404", 0, false,
                     "The local voice model download returned HTTP 404 Not Found."},
        TransferCase{"OtherDigest", "/files/NAME", 0, true,
                     "The local voice model checksum did not match the pinned catalog artifact."}),
    [](const auto& info) { return info.param.name; });

TEST_F(ModelDownloads, AServerWhoseCertificateIsNotTrustedIsNotReached) {
  const std::string content = "a model";
  const fs::path file = data_.path() / "catalog.json";
  // Address, digest and size are all correct here, so the missing trust in the certificate is the
  // one reason left for a failure.
  write_text(file, whisper_catalog(feed_.serve_file("model.bin", content), sha256_hex(content), content.size()).dump());
  auto models = voice_models::load_voice_model_table(file);
  ASSERT_TRUE(models) << models.error();
  // The empty list stands where service_with passes the feed's CA file. That is why this test
  // builds its service by hand.
  VoiceAudioService service(VoiceServiceOptions{std::move(models).value(), {}});

  auto result = download(service, kWhisperId);

  ASSERT_FALSE(result);
  // A failed TLS handshake is reported with the same sentence as a host that cannot be reached.
  EXPECT_EQ(result.error(), "Unable to reach the local voice model download host before the connection timeout.");
  EXPECT_FALSE(fs::exists(staging(kWhisperId)));
}

TEST_F(ModelDownloads, ACancelEndsADownloadWhoseServerNeverAnswers) {
  auto service = service_with(whisper_catalog(feed_.url("/control/stall"), sha256_hex("x"), 1000));
  install_previous(kWhisperId);
  // The lambda borrows the service and the fixture. A future from std::async waits for its task
  // when destroyed, and this one is declared after service, so the task ends before the service
  // goes away, even if an assertion leaves the test early.
  auto running = std::async(std::launch::async, [&] { return download(*service, kWhisperId); });
  // Waits up to 200 * 20 ms = 4 s until the request has reached the server. Without this, the
  // cancel could arrive before there was a download to end.
  for (int i = 0; i < 200 && requests().find("/control/stall") == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(service->download_model(root(), kWhisperId, app_).error(), "This local voice model is already downloading.");

  ASSERT_TRUE(service->cancel_model_download(kWhisperId));
  // The server never answers, so the cancel has to interrupt the waiting request itself; two
  // seconds are allowed for that.
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCancelled);
  EXPECT_FALSE(fs::exists(staging(kWhisperId)));
  EXPECT_TRUE(previous_intact(kWhisperId));
  // Once the download has returned, its entry is gone and a second cancel finds nothing to stop.
  EXPECT_EQ(service->cancel_model_download(kWhisperId).error(), "No download is active for that local voice model.");
}

TEST_F(ModelDownloads, KokoroVoicesShareOneDownloadAndShutdownCancelsIt) {
  auto service = service_with({{"kokoro", {{"url", feed_.url("/control/stall")}, {"sha256", sha256_hex("x")}, {"size", 10}}}});
  auto running = std::async(std::launch::async, [&] { return download(*service, "kokoro-heart-us"); });
  for (int i = 0; i < 200 && requests().find("/control/stall") == std::string::npos; ++i) std::this_thread::sleep_for(20ms);

  // The voices belong to one archive and share one folder, so a download running for one voice
  // blocks the others. A second transfer would write to the same staging folder.
  EXPECT_EQ(download(*service, "kokoro-bella-us").error(), "This local voice model is already downloading.");
  (void)service->shutdown();
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
  // Shutdown ends the transfer with the same sentence as an explicit cancel, so callers see one
  // result for both.
  EXPECT_EQ(running.get().error(), kCancelled);
  EXPECT_EQ(service->cancel_model_download("kokoro-bella-us").error(),
            "No download is active for that local voice model.");
}

TEST_F(ModelDownloads, ACancelWithNoDownloadIsRefused) {
  VoiceAudioService service;
  EXPECT_EQ(service.cancel_model_download(kWhisperId).error(), "No download is active for that local voice model.");
}

struct ArchiveCase {
  std::string name;
  std::vector<ArchiveEntry> entries;
  std::string sentence;  // empty: installed
};

// The smallest layout that installs: the model, its JSON description and the token list below the
// expected prefix. The failing cases either add an entry to it or leave something out.
std::vector<ArchiveEntry> ryan_files() {
  const std::string prefix = kRyanPrefix;
  return {ArchiveEntry::directory(prefix + "/"), ArchiveEntry::file(prefix + "/" + kRyanModel, "onnx bytes"),
          ArchiveEntry::file(prefix + "/" + kRyanModel + ".json", "{}"),
          ArchiveEntry::file(prefix + "/tokens.txt", "a 1\n")};
}

// The extra entries stand last in the list, after the three wanted files, so a bad entry must undo
// an archive that was complete up to that point.
std::vector<ArchiveEntry> ryan_with(std::vector<ArchiveEntry> extra) {
  auto entries = ryan_files();
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

void PrintTo(const ArchiveCase& row, std::ostream* out) { *out << row.name; }

class Archives : public ModelDownloads, public testing::WithParamInterface<ArchiveCase> {};

TEST_P(Archives, InstallOnlyTheWantedFilesOfASafeArchive) {
  const ArchiveCase& row = GetParam();
  auto service = service_with(piper_catalog(tar_bz2(row.entries)));
  install_previous(kRyanId);

  // An older folder is in place before the download starts, so success must replace it and a
  // refusal must leave it untouched.
  auto result = download(*service, kRyanId);

  EXPECT_FALSE(fs::exists(staging(kRyanId)));
  if (row.sentence.empty()) {
    ASSERT_TRUE(result) << result.error();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root() / kRyanId)) names.insert(entry.path().filename().string());
    // Comparing the full set of names also shows that previous.bin, the README and the downloaded
    // archive are not in the folder.
    EXPECT_EQ(names, (std::set<std::string>{kRyanModel, std::string(kRyanModel) + ".json", "tokens.txt"}));
    EXPECT_EQ(read_text(root() / kRyanId / kRyanModel), "onnx bytes");
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.sentence);
    EXPECT_TRUE(previous_intact(kRyanId));
  }
}

// Paths are checked before the wanted files are picked: "./x" is refused although nobody asked for
// that name, and "a/../b" although it would resolve to a place inside the folder. Files with the
// right names below another prefix do not count, so they end as missing files. A link under a
// wanted name is an unexpected type and not a missing file, whether it points outside the archive
// or at another entry.
INSTANTIATE_TEST_SUITE_P(
    Piper, Archives,
    testing::Values(
        ArchiveCase{"GoodLayout", ryan_with({ArchiveEntry::file(std::string(kRyanPrefix) + "/README", "unwanted"),
                                             ArchiveEntry::file("elsewhere/tokens.txt", "outside the prefix")}),
                    ""},
        ArchiveCase{"RootedPath", ryan_with({ArchiveEntry::file("/abs", "x")}), kUnsafePath},
        ArchiveCase{"ClimbingPath", ryan_with({ArchiveEntry::file("a/../b", "x")}), kUnsafePath},
        ArchiveCase{"UnwantedDotPath", ryan_with({ArchiveEntry::file("./x", "x")}), kUnsafePath},
        ArchiveCase{"OnlyOutsideThePrefix",
                    {ArchiveEntry::file(std::string("other/") + kRyanModel, "x"),
                     ArchiveEntry::file(std::string("other/") + kRyanModel + ".json", "x"),
                     ArchiveEntry::file("other/tokens.txt", "x")},
                    kMissingFiles},
        ArchiveCase{"NoTokens",
                    {ArchiveEntry::file(std::string(kRyanPrefix) + "/" + kRyanModel, "x"),
                     ArchiveEntry::file(std::string(kRyanPrefix) + "/" + kRyanModel + ".json", "x")},
                    kMissingFiles},
        ArchiveCase{"SymbolicLinkAsWantedName",
                    {ArchiveEntry::file(std::string(kRyanPrefix) + "/" + kRyanModel, "x"),
                     ArchiveEntry::file(std::string(kRyanPrefix) + "/" + kRyanModel + ".json", "x"),
                     ArchiveEntry::symlink(std::string(kRyanPrefix) + "/tokens.txt", "/etc/passwd")},
                    kUnexpectedType},
        ArchiveCase{"HardLinkAsWantedName",
                    {ArchiveEntry::file(std::string(kRyanPrefix) + "/" + kRyanModel, "x"),
                     ArchiveEntry::file(std::string(kRyanPrefix) + "/" + kRyanModel + ".json", "x"),
                     ArchiveEntry::hardlink(std::string(kRyanPrefix) + "/tokens.txt",
                                            std::string(kRyanPrefix) + "/" + kRyanModel)},
                    kUnexpectedType}),
    [](const auto& info) { return info.param.name; });

TEST_F(ModelDownloads, TheKokoroArchiveInstallsItsFiveFilesForEveryVoice) {
  std::vector<ArchiveEntry> entries;
  for (const char* name : {"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt", "lexicon-gb-en.txt"}) {
    // The file's own name serves as its content.
    entries.push_back(ArchiveEntry::file(std::string("kokoro-multi-lang-v1_0/") + name, name));
  }
  entries.push_back(ArchiveEntry::file("kokoro-multi-lang-v1_0/espeak-ng-data/unwanted", "x"));
  const std::string archive = tar_bz2(entries);
  auto service = service_with({{"kokoro",
                                {{"url", feed_.serve_file("kokoro.tar.bz2", archive)},
                                 {"sha256", sha256_hex(archive)},
                                 {"size", archive.size()}}}});

  auto result = download(*service, "kokoro-siwis-fr");

  ASSERT_TRUE(result) << result.error();
  // The check takes the root and no voice id, so the download made for one voice counts for the
  // others too.
  EXPECT_TRUE(voice_models::kokoro_is_downloaded(root()));
  EXPECT_FALSE(fs::exists(root() / "kokoro-voices" / "espeak-ng-data"));
  // The archive is kept beside the unpacked files for the length of the download at most and must
  // not remain in the installed folder.
  EXPECT_FALSE(fs::exists(root() / "kokoro-voices" / "model.tar.bz2"));
  // The folder is shared, but progress carries the id the caller asked for, so the receiver can
  // match it to its request.
  for (const auto& event : app_.progress()) EXPECT_EQ(event["modelId"], "kokoro-siwis-fr");
}

TEST_F(ModelDownloads, AmyReportsHerArchiveAndLexiconAgainstOneTotal) {
  const std::string prefix = "vits-piper-en_US-amy-low-int8/";
  const std::string archive = tar_bz2({ArchiveEntry::file(prefix + "en_US-amy-low.onnx", model_bytes(400'000, 'a')),
                                       ArchiveEntry::file(prefix + "en_US-amy-low.onnx.json", "{}"),
                                       ArchiveEntry::file(prefix + "tokens.txt", "a 1\n")});
  const std::string lexicon = model_bytes(700'000, 'l');
  feed_.serve_file("vits-piper-en_US-amy-low-int8.tar.bz2", archive);
  // Both files count towards one total, so the percentage does not start again at 0 when the
  // lexicon follows the archive.
  const std::uint64_t total = archive.size() + lexicon.size();
  auto service = service_with(
      {{"ttsReleaseBase", feed_.url("/files")},
       {"piper",
        {{"sherpa-piper-amy-low-int8",
          {{"sha256", sha256_hex(archive)},
           {"archiveSize", archive.size()},
           {"lexicon",
            {{"url", feed_.serve_file("lexicon.txt", lexicon)}, {"sha256", sha256_hex(lexicon)}, {"size", lexicon.size()}}}}}}}});

  auto result = download(*service, "sherpa-piper-amy-low-int8");

  ASSERT_TRUE(result) << result.error();
  // The file is stored under a fixed name, whatever the last part of its URL was; here the server
  // calls it lexicon.txt.
  EXPECT_EQ(read_text(root() / "sherpa-piper-amy-low-int8" / "lexicon-en-us.txt"), lexicon);
  const auto events = app_.progress();
  ASSERT_GE(events.size(), 2u);
  std::uint64_t last = 0;
  bool lexicon_started = false;
  for (const auto& event : events) {
    // The ordered JSON type keeps keys as they were inserted, so this compares their sequence as
    // well as their names.
    EXPECT_EQ(std::vector<std::string>({"modelId", "receivedBytes", "totalBytes", "percent"}),
              std::vector<std::string>({event.begin().key(), std::next(event.begin()).key(),
                                        std::next(event.begin(), 2).key(), std::next(event.begin(), 3).key()}));
    const auto received = event["receivedBytes"].get<std::uint64_t>();
    EXPECT_EQ(event["totalBytes"].get<std::uint64_t>(), total);
    // Integer division rounds down, so 100 percent appears with the last byte and not before.
    EXPECT_EQ(event["percent"].get<std::uint64_t>(), received * 100 / total);
    // The count must grow with each event. As last starts at 0, an event with nothing received
    // would fail, and so would a count that began again with the second file.
    EXPECT_GT(received, last);
    // True for the event after the one that reported the finished archive. The flag therefore
    // shows two things: the archive's end was reported exactly, and the lexicon's bytes were added
    // on top of it.
    if (last == archive.size()) {
      EXPECT_GT(received, archive.size());
      lexicon_started = true;
    }
    last = received;
  }
  EXPECT_TRUE(lexicon_started);
  EXPECT_EQ(last, total);
}

TEST_F(ModelDownloads, AFailedMoveIntoPlacePutsThePreviousFolderBack) {
  install_previous(kWhisperId);
  write_text(staging(kWhisperId) / kWhisperFile, "new");
  const fs::path final_folder = root() / kWhisperId;
  // Refuses the move out of staging and really performs the others. The previous folder is thus
  // set aside for real, the new one fails to take its place, and moving the old one back can
  // succeed.
  auto failing_staging_move = [&](const fs::path& from, const fs::path& to) {
    return from != staging(kWhisperId) && voice_models::rename_folder(from, to);
  };

  auto result = voice_models::install_staged_folder(staging(kWhisperId), final_folder,
                                                    voice_models::previous_folder(root(), kWhisperId),
                                                    failing_staging_move);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unable to install the downloaded local voice model.");
  EXPECT_TRUE(previous_intact(kWhisperId));
  // The old folder was moved back and not copied, so nothing may be left under the name it had
  // while set aside.
  EXPECT_FALSE(fs::exists(voice_models::previous_folder(root(), kWhisperId)));
}

TEST_F(ModelDownloads, RowsWithoutAPinnedDigestAreRefusedBeforeAnyRequest) {
  const std::string content = "an unpinned file";
  const std::string url = feed_.serve_file("unpinned.bin", content);
  // Three kinds of model are covered: detector, piper voice and whisper model. The whisper digest
  // lacks its first character and so has 63 digits, which shows that a damaged pin is treated like
  // an absent one. The catalog still loads, as the refusal belongs to the download.
  auto service = service_with({{"ttsReleaseBase", feed_.url("/files")},
                               {"speechDetector", {{"url", url}, {"sha256", ""}, {"size", content.size()}}},
                               {"piper", {{"sherpa-piper-carlfm-es-low-int8", {{"sha256", ""}, {"archiveSize", 10}}}}},
                               {"whisper", {{kWhisperId, {{"url", url}, {"sha256", sha256_hex(content).substr(1)}, {"size", content.size()}}}}}});

  for (const char* id : {"speech-detector", "sherpa-piper-carlfm-es-low-int8", kWhisperId}) {
    auto result = download(*service, id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), kNotPinned) << id;
  }
  EXPECT_EQ(requests(), "");
  // Not even the root folder exists, so the pin is checked before any directory is prepared.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ModelDownloads, AnIdOutsideTheCatalogIsRefused) {
  VoiceAudioService service;
  EXPECT_EQ(download(service, "whisper-huge").error(), "Choose a model from the supported local voice catalog.");
}

// Only the two files whose publisher digests could not be confirmed go without a pin.
TEST(BuiltinCatalog, PinsEveryFileButTheTwoUnconfirmedOnes) {
  const auto& table = voice_models::builtin_voice_models();
  std::vector<std::string> unpinned;
  // Names are collected in a fixed sequence of whisper, piper, Kokoro and the speech detector, and
  // the comparison at the end depends on it. Pinning one of the two remaining files means removing
  // its name from the expected list.
  for (const auto& model : table.whisper) {
    if (!voice_models::is_pinned_digest(model.sha256)) unpinned.emplace_back(model.file_name);
  }
  for (const auto& voice : table.piper) {
    if (!voice_models::is_pinned_digest(voice.sha256)) unpinned.emplace_back(voice.archive);
    if (voice.lexicon && !voice_models::is_pinned_digest(voice.lexicon->sha256)) unpinned.emplace_back("lexicon");
  }
  if (!voice_models::is_pinned_digest(table.kokoro_download.sha256)) unpinned.emplace_back(table.kokoro_download.archive);
  if (!voice_models::is_pinned_digest(table.speech_detector.sha256)) unpinned.emplace_back(table.speech_detector.file_name);
  EXPECT_EQ(unpinned, (std::vector<std::string>{"vits-piper-es_ES-carlfm-x_low-int8.tar.bz2", "silero_vad_v5.onnx"}));
}

TEST(PinnedDigests, AreSixtyFourLowercaseHexDigits) {
  const std::string good(64, 'a');
  EXPECT_TRUE(voice_models::is_pinned_digest(good));
  // Covers one digit too few and one too many, uppercase letters, a letter just past the hex
  // range, and a trailing space that brings the length to 64 again.
  for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                 std::string(63, 'a') + "g", std::string(63, 'a') + " "}) {
    EXPECT_FALSE(voice_models::is_pinned_digest(bad)) << bad;
  }
}

}  // namespace
}  // namespace qb
