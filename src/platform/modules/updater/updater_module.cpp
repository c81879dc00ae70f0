/*
 * Runs the steps of a program update for a page, one at a time on a worker thread. A check reads
 * the configured feeds and stores a found offer under a numeric handle, a download fetches that
 * offer's archive and verifies its signature, and an install puts the archive over the program's
 * folder. The page receives the handle as `rid` and sends it back, so a check must come before a
 * download and a download before an install. The offer map carries the state between these steps,
 * and a successful install empties it.
 */
#include "platform/modules/updater/updater_module.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "platform/modules/updater/minisign.hpp"
#include "platform/modules/updater/serial_worker.hpp"
#include "platform/modules/updater/update_feed.hpp"
#include "platform/modules/updater/update_installer.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr const char* kLogTarget = "app_lib::updater";

// A verified download in its private folder (0700), removed with the folder.
class DownloadedArchive {
 public:
  explicit DownloadedArchive(fs::path folder) : folder_(std::move(folder)) {}
  ~DownloadedArchive() {
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Not copyable: two owners of one folder would mean that the first to go deletes the archive
  // under the other.
  DownloadedArchive(const DownloadedArchive&) = delete;
  DownloadedArchive& operator=(const DownloadedArchive&) = delete;
  fs::path file() const { return folder_ / "update.tar.gz"; }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
};

struct OfferedUpdate {
  UpdateOffer offer;
  std::unique_ptr<DownloadedArchive> archive;  // set once downloaded and verified
};

// The file's bytes, mapped read-only while the signature is checked.
Result<void> verify_file_signature(const fs::path& file, const std::string& signature, const std::string& pubkey) {
  auto key = parse_minisign_public_key(pubkey);
  if (!key) return std::move(key).take_error();
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd || fstat(fd.get(), &info) != 0) return fail("The downloaded update could not be read.");
  // mmap refuses a length of zero, so an empty file is caught first and gets its own sentence.
  if (info.st_size == 0) return fail("The downloaded update is empty.");
  void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapped == MAP_FAILED) return fail("The downloaded update could not be read.");
  auto verified = verify_minisign(std::string_view(static_cast<const char*>(mapped), static_cast<size_t>(info.st_size)),
                                  signature, *key);
  // Unmapped before the result is examined, so that success and failure both release the mapping.
  munmap(mapped, static_cast<size_t>(info.st_size));
  if (!verified) return std::move(verified).take_error();
  log::info(kLogTarget, "The update's signature is valid (trusted comment: {})", *verified);
  return {};
}

// Gives no handle when `rid` is missing or is not an integer, for example the string "3".
// offered() then answers as it does for an unknown handle.
std::optional<int> handle_of(const json& args) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer()) return std::nullopt;
  return rid->get<int>();
}

std::string progress_event_of(const json& args) {
  auto id = args.find("progressId");
  if (id == args.end()) return {};
  return fmt::format("updater://progress/{}", id->is_string() ? id->get<std::string>() : id->dump());
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

UpdaterSettings updater_settings(const AppConfig& config, bool test_mode, fs::path install_dir) {
  UpdaterSettings settings{.endpoints = config.update_endpoints,
                           .pubkey = config.update_pubkey,
                           .trust = {},
                           .current_version = config.version,
                           .install_dir = std::move(install_dir),
                           .download_root = fs::temp_directory_path()};
  // A set endpoint replaces the whole configured list with that single entry. An unset variable
  // and an empty one count the same, because environment() returns "" for both.
  if (test_mode) {
    if (auto endpoint = environment("QUORBITAL_UPDATE_ENDPOINT"); !endpoint.empty()) settings.endpoints = {endpoint};
    if (auto pubkey = environment("QUORBITAL_UPDATE_PUBKEY"); !pubkey.empty()) settings.pubkey = pubkey;
    settings.trust.ca_file = environment("QUORBITAL_UPDATE_CA_FILE");
  }
  return settings;
}

struct UpdaterModule::State {
  State(AppHandle& app, UpdaterSettings settings) : app(app), settings(std::move(settings)) {}

  AppHandle& app;
  UpdaterSettings settings;
  std::map<int, OfferedUpdate> offers;  // worker thread only
  int next_handle = 1;
  SerialWorker worker{"quorbital-updater"};  // last: joined before the rest goes away

  Result<json> check() {
    if (settings.endpoints.empty()) return fail("No update feed is configured.");
    // Replaced by each feed that cannot be fetched, so when all of them fail the caller gets the
    // last one's error. With two endpoints where the first is down, the second still decides the
    // answer.
    Error last = fail("No update feed is configured.");
    for (const auto& endpoint : settings.endpoints) {
      auto feed = fetch_https_text(endpoint, settings.trust);
      if (!feed) {
        last = std::move(feed).take_error();
        continue;
      }
      auto offer = read_update_feed(*feed, settings.current_version);
      // Only a failed fetch moves on to the next endpoint. Once a feed has been fetched its
      // content settles the check, whether it is unreadable, holds no update (answered with null)
      // or holds an offer.
      if (!offer) return std::move(offer).take_error();
      if (!offer->has_value()) return json(nullptr);
      const int handle = next_handle++;
      const auto& offered = **offer;
      json answer = {{"version", offered.version}, {"currentVersion", offered.current_version},
                     {"date", offered.date.empty() ? json(nullptr) : json(offered.date)},
                     {"body", offered.body.empty() ? json(nullptr) : json(offered.body)}, {"rid", handle}};
      offers[handle] = OfferedUpdate{std::move(**offer), nullptr};
      log::info(kLogTarget, "Update {} is available (running {})", offered.version, settings.current_version);
      return answer;
    }
    return last;
  }

  // The returned pointer stays valid while other offers are added, because std::map does not move
  // its elements; it dies when install() clears the map.
  Result<OfferedUpdate*> offered(const json& args) {
    auto handle = handle_of(args);
    auto found = handle ? offers.find(*handle) : offers.end();
    if (found == offers.end()) return fail("This update is no longer offered; check for updates again.");
    return &found->second;
  }

  Result<json> download(const json& args, const std::string& window_label) {
    auto update = offered(args);
    if (!update) return std::move(update).take_error();
    const std::string event = progress_event_of(args);
    auto emit = [&](json payload) {
      if (!event.empty()) app.emit_to(window_label, event, payload);
    };

    std::string folder_name = (settings.download_root / "quorbital-update-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so folder_name holds the real folder
    // name afterwards.
    if (!mkdtemp(folder_name.data())) return fail("The update could not be downloaded: no private folder for it.");
    // Owned from here on, so each early return below also deletes the folder and whatever was
    // written to it.
    auto archive = std::make_unique<DownloadedArchive>(folder_name);
    // O_EXCL makes the open fail if the name already exists, and 0600 leaves the file to this user
    // alone.
    UniqueFd file(::open(archive->file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail("The update could not be downloaded: its file could not be created.");
    DownloadProgress progress{
        .started = [&](std::optional<std::uint64_t> length) {
          emit({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
        },
        .chunk = [&](std::size_t length) { emit({{"event", "Progress"}, {"data", {{"chunkLength", length}}}}); },
    };
    QB_TRY(download_https_to_file((*update)->offer.url, settings.trust, file.get(), progress));
    // Both results are checked because a write error may surface only at fsync or close. The file
    // is complete and closed before the signature check opens it again by name.
    if (fsync(file.get()) != 0 || !file.close()) return fail("The update could not be downloaded: its file could not be written.");
    // The archive is attached to the offer only after this check passes, and install() refuses an
    // offer without one. Downloading the same offer again replaces the earlier archive and deletes
    // its folder.
    QB_TRY(verify_file_signature(archive->file(), (*update)->offer.signature, settings.pubkey));
    (*update)->archive = std::move(archive);
    // Sent last, so a page that sees "Finished" can ask for the install with the same `rid`.
    emit({{"event", "Finished"}});
    return json(nullptr);
  }

  Result<json> install(const json& args) {
    auto update = offered(args);
    if (!update) return std::move(update).take_error();
    if (!(*update)->archive) return fail("The update must be downloaded before it can be installed.");
    QB_TRY(install_update_archive((*update)->archive->file(), settings.install_dir));
    // Drops every offer along with its download folder, so old handles are refused until the next
    // check. After a failed install the offer and its archive stay, and the install can be tried
    // again without a new download.
    offers.clear();
    return json(nullptr);
  }
};

UpdaterModule::UpdaterModule(AppHandle& app, UpdaterSettings settings)
    : state_(std::make_unique<State>(app, std::move(settings))) {}

UpdaterModule::~UpdaterModule() = default;

void UpdaterModule::call(std::string_view operation, const json& args, std::string_view window_label,
                         BridgeResponder respond) {
  using Operation = Result<json> (*)(State&, const json&, const std::string&);
  // The transparent comparator lets find() take the string_view without building a string. In
  // "download_and_install" a download error returns at once and the install does not run.
  static const std::map<std::string, Operation, std::less<>> kOperations = {
      {"check", [](State& s, const json&, const std::string&) { return s.check(); }},
      {"download", [](State& s, const json& a, const std::string& w) { return s.download(a, w); }},
      {"install", [](State& s, const json& a, const std::string&) { return s.install(a); }},
      {"download_and_install",
       [](State& s, const json& a, const std::string& w) -> Result<json> {
         QB_TRY(s.download(a, w));
         return s.install(a);
       }},
  };
  auto found = kOperations.find(operation);
  if (found == kOperations.end()) {
    respond(fail(fmt::format("updater.{} is not an operation of the updater.", operation)));
    return;
  }
  State* state = state_.get();
  // Arguments and label are copied because the job may run after this call has returned, when the
  // caller's objects may be gone.
  auto job = [state, run = found->second, args, label = std::string(window_label), respond] {
    auto answer = run(*state, args, label);
    if (!answer) log::warn(kLogTarget, "The update step failed: {}", answer.error());
    respond(std::move(answer));
  };
  // `respond` was copied into the job, so it can still be used here to answer when the job was not
  // accepted.
  if (!state->worker.post(std::move(job))) respond(fail("The updater could not start its worker."));
}

}  // namespace qb
