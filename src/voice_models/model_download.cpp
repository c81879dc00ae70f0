/*
 * Fetches a catalog model and puts it in place as a complete folder. The model id is first turned
 * into a plan of files with their pins. These are downloaded one after another into a hidden
 * staging folder, where each is checked for size and digest and an archive is unpacked. Only a
 * filled staging folder is moved over the installed one, with the old folder set aside until the
 * move succeeds. One cancel flag is shared by the whole run, and progress is counted over all the
 * plan's files.
 */
#include "voice_models/model_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "platform/system/archive_writer.hpp"
#include "platform/system/libarchive.hpp"
#include "platform/system/libcurl.hpp"
#include "voice_models/model_store.hpp"

namespace qb::voice_models {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
// Limits the whole transfer, not a pause in it: the largest catalog file, 1,533,774,781 bytes,
// needs about 852 kB per second on average to arrive in time.
constexpr long kTransferTimeoutSeconds = 1800;
// These options are `long` because easy_setopt is variadic and reads them as such; an int would
// not be converted.
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr const char* kSystemCertificateFolder = "/etc/ssl/certs";
// The name in staging, whatever the archive is called in the catalog. It must differ from the
// names unpacked beside it, or extraction would write over the file being read.
constexpr const char* kArchiveName = "model.tar.bz2";
constexpr const char* kArchiveSuffix = ".tar.bz2";

constexpr const char* kUnreachable = "Unable to reach the local voice model download host before the connection timeout.";
constexpr const char* kInterrupted = "The local voice model download was interrupted.";
constexpr const char* kIncomplete = "The local voice model download is incomplete.";
constexpr const char* kUnexpectedSize = "The local voice model download has an unexpected file size.";
constexpr const char* kNotPinned =
    "This local voice model cannot be downloaded yet: its checksum is not pinned in this build.";

// Used only in error texts for a status outside 200 to 299, which is why no success code is
// listed.
const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Counts over the whole plan, so the bar does not restart with each file. With Amy's archive done
// and 3,000,000 bytes of the lexicon received, 24,099,246 of 27,405,019 bytes give 87 percent,
// rounded down. A total of zero is reported as 100 to avoid dividing by it.
nlohmann::ordered_json progress_payload(const VerifiedFile& file, std::uint64_t received) {
  const std::uint64_t done = file.progress_offset + received;
  const std::uint64_t percent = file.progress_total == 0 ? 100 : std::min<std::uint64_t>(done * 100 / file.progress_total, 100);
  nlohmann::ordered_json payload;
  payload["modelId"] = file.progress_model_id;
  payload["receivedBytes"] = done;
  payload["totalBytes"] = file.progress_total;
  payload["percent"] = percent;
  return payload;
}

// One transfer's state, shared with libcurl's callbacks. The first failure a callback meets is
// kept and answered, whatever libcurl reports after the abort.
class Transfer {
 public:
  // Keeps references only, so the file description, the app handle and the cancel flag must
  // outlive the transfer.
  Transfer(const Libcurl& libcurl, CURL* handle, const VerifiedFile& file, AppHandle& app,
           const std::atomic<bool>& cancel)
      : libcurl_(libcurl), handle_(handle), file_(file), app_(app), cancel_(cancel) {}

  // Runs the transfer on the calling thread and then settles the verdict from the most specific
  // cause to the least. A failure kept by a callback comes first, because libcurl itself reports
  // no more than that a callback stopped it.
  Result<void> run() {
    const CURLcode code = libcurl_.easy_perform(handle_);
    if (failure_) return fail(*failure_);
    if (code != CURLE_OK) {
      // Neither a body nor a final answer arrived, so the host counts as unreachable even if a
      // redirect was received.
      if (!head_checked_ && !final_head_arrived()) return fail(kUnreachable);
      // The head came but no body byte did. Checking it now lets an HTTP error be named instead of
      // a mere interruption.
      if (!head_checked_ && !check_head()) return fail(*failure_);
      return fail(kInterrupted);
    }
    // An empty body never reaches write_chunk, so its head is still unchecked here.
    if (!head_checked_ && !check_head()) return fail(*failure_);
    // Closed before hashing, because closing can still report a failed write.
    if (!output_.close()) return fail("Unable to save the local voice model download.");
    // Catches bodies that are too short; those that are too long were stopped in write_chunk.
    if (received_ != file_.size) return fail(kIncomplete);
    // Hashes the saved file instead of the incoming chunks, so the digest covers what was really
    // stored.
    auto digest = sha256_file(file_.destination);
    if (!digest) return std::move(digest).take_error();
    if (*digest != file_.sha256) return fail("The local voice model checksum did not match the pinned catalog artifact.");
    return {};
  }

  // Static because libcurl takes plain C function pointers; `self` is the object given as
  // CURLOPT_WRITEDATA.
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->write_chunk(data, size * count);
  }

  // libcurl also calls this while no data arrives, so a cancel takes effect during connecting or a
  // stall. A nonzero return aborts the transfer.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(self);
    if (!transfer->cancel_.load()) return 0;
    transfer->failure_ = kDownloadCancelled;
    return 1;
  }

 private:
  long status() const {
    long status = 0;
    libcurl_.easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // A head that was not a redirect on the way.
  bool final_head_arrived() const {
    // Zero means no answer yet. A 3xx code left at the end means that the redirect's target never
    // answered.
    const long code = status();
    return code != 0 && (code < 300 || code >= 400);
  }

  // The status and the announced length, then the destination file; false with `failure_` set.
  bool check_head() {
    // Set before the checks, so they run once per transfer; a second pass would truncate the file
    // already being written.
    head_checked_ = true;
    const long code = status();
    if (code < 200 || code > 299) {
      failure_ = fmt::format("The local voice model download returned HTTP {} {}.", code, reason_phrase(code));
      return false;
    }
    // Stays -1 when the server announces no length; the count of received bytes then has to catch
    // a wrong size.
    curl_off_t announced = -1;
    libcurl_.easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && static_cast<std::uint64_t>(announced) != file_.size) {
      failure_ = kUnexpectedSize;
      return false;
    }
    // Opened only after the status and length are accepted, so an error page is never written to
    // disk. O_TRUNC drops the content of an earlier file of that name.
    output_ = UniqueFd(::open(file_.destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!output_) {
      failure_ = "Unable to create a local voice model download file.";
      return false;
    }
    return true;
  }

  // Returning a number other than `length` makes libcurl abort, so each failure returns 0 after
  // storing its reason.
  size_t write_chunk(const char* data, size_t length) {
    if (!head_checked_ && !check_head()) return 0;
    if (cancel_.load()) {
      failure_ = kDownloadCancelled;
      return 0;
    }
    // A body longer than the pin is refused as soon as it passes it, announced length or not.
    if (length > file_.size - received_) {
      failure_ = kIncomplete;
      return 0;
    }
    // write() may take only part of the data or be interrupted by a signal, so it is repeated
    // until the chunk is stored.
    for (size_t done = 0; done < length;) {
      const ssize_t written = ::write(output_.get(), data + done, length - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        failure_ = "Unable to save the local voice model download.";
        return 0;
      }
      done += static_cast<size_t>(written);
    }
    // Grows only after the size check above, so it never exceeds the pinned size and the
    // subtraction there cannot wrap.
    received_ += length;
    // Sent before the digest is known: 100 percent means received, not installed.
    app_.emit(kDownloadProgressEvent, progress_payload(file_, received_));
    return length;
  }

  const Libcurl& libcurl_;
  CURL* handle_;
  const VerifiedFile& file_;
  AppHandle& app_;
  const std::atomic<bool>& cancel_;
  UniqueFd output_;
  bool head_checked_ = false;
  std::uint64_t received_ = 0;
  std::optional<std::string> failure_;
};

// The chain stops at the first option libcurl refuses, and the caller then gives up before
// connecting. The handle keeps the address of `transfer`, which therefore has to stay in place
// until the transfer ends.
bool configure(const Libcurl& libcurl, CURL* handle, const std::string& url, const DownloadTrust& trust,
               Transfer& transfer) {
  // Redirects are followed, but the protocol limit covers them too, so a redirect to plain http
  // fails. NOSIGNAL keeps timeouts from using signals, which do not suit a threaded program.
  // NOPROGRESS must be 0, or the progress callback would not run and a cancel would be noticed
  // only when data arrives.
  bool ok = libcurl.easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress) == CURLE_OK &&
            libcurl.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  // Setting CAINFO replaces libcurl's default bundle, so the system folder is named as well to
  // keep the usual authorities working.
  if (ok && !trust.extra_ca_file.empty()) {
    // The extra file and the system's folder of authorities are both trusted.
    ok = libcurl.easy_setopt(handle, CURLOPT_CAINFO, trust.extra_ca_file.c_str()) == CURLE_OK &&
         libcurl.easy_setopt(handle, CURLOPT_CAPATH, kSystemCertificateFolder) == CURLE_OK;
  }
  return ok;
}

// An entry's path as its names; none when it is rooted, empty, or has a "." or ".." part.
std::optional<std::vector<std::string>> ordinary_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  // Runs up to and including the end of the path. "a//b/" gives "a" and "b", since empty parts are
  // skipped, while "a/../b" gives nothing at all.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return std::nullopt;
    if (!part.empty()) components.emplace_back(part);
    start = end + 1;
  }
  if (components.empty()) return std::nullopt;
  return components;
}

// Starting at 1 drops the archive's top folder: {"voice", "data", "x"} becomes "data/x".
std::string joined(const std::vector<std::string>& components, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < components.size(); ++i) {
    if (!text.empty()) text += '/';
    text += components[i];
  }
  return text;
}

// For cleanup, where an error must not replace the result already being reported.
void remove_quietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// One file of a model: where it comes from and its pin.
struct ModelFile {
  std::string name;
  std::string url;
  // A view into the catalog table, so the table has to outlive the plan.
  std::string_view sha256;
  std::uint64_t size;
};

// What one download fetches and unpacks, in order.
struct ModelPlan {
  std::optional<ModelFile> archive;  // fetched first, unpacked, then deleted
  std::string archive_prefix;
  // Paths relative to the prefix folder; extraction fails unless all of them are found.
  std::vector<std::string> archive_names;
  std::vector<ModelFile> files;  // fetched as they are (after the archive)
  // Set for Whisper models alone; it tells the installer to record the verification at the end.
  const WhisperModelDefinition* whisper = nullptr;
  std::uint64_t total = 0;
  bool archive_name_valid = true;
};

// Asks the lists in turn and describes the first match in a common form, so the later steps need
// not know the kind of model. An unknown id gives nothing.
std::optional<ModelPlan> plan_for(const VoiceModelTable& table, std::string_view model_id) {
  ModelPlan plan;
  if (const auto* whisper = table.whisper_definition(model_id)) {
    plan.files.push_back({std::string(whisper->file_name), std::string(whisper->url), whisper->sha256, whisper->size});
    plan.whisper = whisper;
  } else if (const auto* piper = table.tts_definition(model_id)) {
    plan.archive = ModelFile{kArchiveName, fmt::format("{}/{}", table.tts_release_base, piper->archive), piper->sha256,
                             piper->archive_size};
    plan.archive_name_valid = piper->archive.ends_with(kArchiveSuffix);
    if (plan.archive_name_valid) {
      // Cuts the 8 characters of the suffix: "vits-piper-en_US-amy-low-int8.tar.bz2" has 37, and
      // the first 29 name the folder.
      plan.archive_prefix = piper->archive.substr(0, piper->archive.size() - std::string_view(kArchiveSuffix).size());
    }
    plan.archive_names = {std::string(piper->model_file), std::string(piper->model_file) + ".json", "tokens.txt"};
    if (piper->lexicon) {
      plan.files.push_back({std::string(kPiperLexiconFile), std::string(piper->lexicon->url), piper->lexicon->sha256,
                            piper->lexicon->size});
    }
  } else if (table.voice_by_id(model_id)) {
    // The voice serves only to recognise the id. Both English lexicons are unpacked whichever
    // voice was chosen, because all the voices share the folder.
    const KokoroDownload& kokoro = table.kokoro_download;
    plan.archive = ModelFile{kArchiveName, std::string(kokoro.url), kokoro.sha256, kokoro.size};
    plan.archive_prefix = "kokoro-multi-lang-v1_0";
    plan.archive_names = {"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt", "lexicon-gb-en.txt"};
  } else if (model_id == kSpeechDetectorId) {
    const SpeechDetectorDefinition& detector = table.speech_detector;
    plan.files.push_back({std::string(detector.file_name), std::string(detector.url), detector.sha256, detector.size});
  } else {
    return std::nullopt;
  }
  // Summed before the first fetch, so the percentage has a fixed base from the start.
  if (plan.archive) plan.total += plan.archive->size;
  for (const auto& file : plan.files) plan.total += file.size;
  return plan;
}

// One unpinned file refuses the whole model, so a voice is never fetched without its lexicon.
bool every_file_pinned(const ModelPlan& plan) {
  if (plan.archive && !is_pinned_digest(plan.archive->sha256)) return false;
  return std::all_of(plan.files.begin(), plan.files.end(), [](const ModelFile& file) { return is_pinned_digest(file.sha256); });
}

// Steps that fill the staging folder; their failures remove it.
Result<void> fetch_into(const ModelPlan& plan, const fs::path& staging, std::string_view model_id, AppHandle& app,
                        const std::atomic<bool>& cancel, const DownloadTrust& trust) {
  std::uint64_t offset = 0;
  auto fetch = [&](const ModelFile& file) -> Result<void> {
    const VerifiedFile verified{std::string(model_id), file.url, staging / file.name, file.sha256, file.size, offset, plan.total};
    QB_TRY(download_verified_file(verified, app, cancel, trust));
    // Advanced only after a verified file, so the next one's progress continues where this one
    // ended.
    offset += file.size;
    return {};
  };
  if (plan.archive) {
    QB_TRY(fetch(*plan.archive));
    if (!plan.archive_name_valid) return fail("The local speech synthesis catalog entry is invalid.");
    const fs::path archive = staging / plan.archive->name;
    QB_TRY(extract_archive_files(archive, staging, plan.archive_prefix, plan.archive_names));
    std::error_code error;
    // The archive must go before the folder is installed, or it would be kept with the model.
    // remove() returns false without an error when the file is absent, hence both tests.
    if (!fs::remove(archive, error) || error) return fail("Unable to finalize the local voice model.");
  }
  for (const auto& file : plan.files) QB_TRY(fetch(file));
  return {};
}

}  // namespace

// Library loading, handle creation and option failures share one message, since none of them has
// contacted the host yet. On failure a partial file may remain; removing it is left to the caller,
// which deletes the staging folder.
Result<void> download_verified_file(const VerifiedFile& file, AppHandle& app, const std::atomic<bool>& cancel,
                                    const DownloadTrust& trust) {
  constexpr const char* kNoClient = "Unable to initialize the local voice model downloader.";
  auto loaded = load_libcurl();
  if (!loaded) return fail(kNoClient);
  const Libcurl& libcurl = **loaded;
  CurlEasyHandle handle = make_easy_handle(libcurl);
  if (!handle) return fail(kNoClient);
  Transfer transfer(libcurl, handle.get(), file, app, cancel);
  if (!configure(libcurl, handle.get(), file.url, trust, transfer)) return fail(kNoClient);
  return transfer.run();
}

// Reads the archive once from front to back and writes the wanted files as they come by, without
// the prefix folder. A failure leaves the files already written in the destination for the caller
// to remove.
Result<void> extract_archive_files(const fs::path& archive, const fs::path& destination, std::string_view prefix,
                                   const std::vector<std::string>& wanted) {
  constexpr const char* kUnopenable = "Unable to open the downloaded speech synthesis model archive.";
  constexpr const char* kInvalid = "The speech synthesis model archive is invalid.";
  const ArchiveFileSentences file_sentences{"Unable to install the speech synthesis model files.",
                                            "Unable to extract the speech synthesis model files."};
  auto loaded = load_libarchive();
  if (!loaded) return fail(kUnopenable);
  const Libarchive& libarchive = **loaded;
  // Tested separately so that an unreadable file is not reported as a damaged archive.
  if (::access(archive.c_str(), R_OK) != 0) return fail(kUnopenable);
  ArchiveReader reader = make_tar_bz2_reader(libarchive);
  if (!reader) return fail(kUnopenable);
  if (libarchive.read_open_filename(reader.get(), archive.c_str(), 8 * 1024) != ARCHIVE_OK) return fail(kInvalid);
  // Files are written relative to this descriptor. O_NOFOLLOW refuses a destination that is itself
  // a symbolic link.
  UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return fail(file_sentences.create_failed);

  std::set<std::string> found;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = libarchive.read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A damaged header (RETRY) is as final as a fatal one; only a warning goes on.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail(kInvalid);
    const char* path = libarchive.entry_pathname(entry);
    if (path == nullptr) return fail("The speech synthesis model archive contains an invalid path.");
    // Checked before the entry is filtered, so one bad path rejects the archive even if that entry
    // would have been skipped.
    const auto components = ordinary_components(path);
    if (!components) return fail("The speech synthesis model archive contains an unsafe path.");
    if (components->front() != prefix) continue;
    const std::string name = joined(*components, 1);
    // Unwanted entries are passed over before the type check, so folders and links among them do
    // no harm to the result.
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    // A tar hard link can be reported with a regular file type, so links are asked for separately.
    const bool is_link = libarchive.entry_hardlink(entry) != nullptr || libarchive.entry_symlink(entry) != nullptr;
    if (is_link || libarchive.entry_filetype(entry) != AE_IFREG) {
      return fail("The speech synthesis model archive contains an unexpected file type.");
    }
    const std::vector<std::string> relative(components->begin() + 1, components->end());
    QB_TRY(write_archive_file(libarchive, reader.get(), root.get(), relative, file_sentences));
    found.insert(name);
  }
  // `found` holds only wanted names and counts a repeated entry once, so equal sizes mean that
  // nothing is missing.
  if (found.size() != std::set<std::string>(wanted.begin(), wanted.end()).size()) {
    return fail("The speech synthesis model archive is missing required model files.");
  }
  return {};
}

Result<void> extract_tts_model(const fs::path& archive, const fs::path& destination, std::string_view prefix,
                               std::string_view model_file) {
  return extract_archive_files(archive, destination, prefix,
                               {std::string(model_file), std::string(model_file) + ".json", "tokens.txt"});
}

// Voices sharing a download must share a key: "kokoro-emma-gb" and "kokoro-dora-es" both give
// "kokoro-voices". Other ids come back unchanged, known or not.
std::string download_key(const VoiceModelTable& table, std::string_view model_id) {
  if (table.voice_by_id(model_id)) return std::string(kKokoroFolder);
  return std::string(model_id);
}

// Lies in the same root as the final folder, so installing can be a plain rename within one file
// system.
fs::path staging_folder(const fs::path& root, std::string_view key) { return root / fmt::format(".{}-download", key); }
fs::path previous_folder(const fs::path& root, std::string_view key) { return root / fmt::format(".{}-previous", key); }

// Moves the installed folder aside, moves the staged one in, then deletes the old one. The final
// name is thus missing only between two renames, and a failed second move can be undone.
Result<void> install_staged_folder(const fs::path& staging, const fs::path& final_folder, const fs::path& previous,
                                   const FolderMove& move) {
  // A leftover folder here would make the rename below fail, since a folder cannot be renamed onto
  // one that is not empty.
  remove_quietly(previous);
  std::error_code error;
  const bool replacing = fs::exists(final_folder, error);
  if (error) return fail("Unable to replace the previous local voice model.");
  if (replacing && !move(final_folder, previous)) return fail("Unable to replace the previous local voice model.");
  if (!move(staging, final_folder)) {
    // Puts the old model back. The outcome is ignored because the installation is reported as
    // failed either way.
    if (replacing) (void)move(previous, final_folder);
    return fail("Unable to install the downloaded local voice model.");
  }
  remove_quietly(previous);
  return {};
}

// Fails across file systems instead of copying, as rename() does.
bool rename_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

// The id and pins are checked before the disk is touched, and the installed model stays in place
// until the new files are fetched and verified. The staging name depends only on the key, so two
// runs for the same key must not overlap.
Result<void> fetch_and_install_model(const VoiceModelTable& table, const fs::path& root, std::string_view model_id,
                                     AppHandle& app, const std::atomic<bool>& cancel, const DownloadTrust& trust,
                                     const FolderMove& move) {
  const auto plan = plan_for(table, model_id);
  if (!plan) return fail("Choose a model from the supported local voice catalog.");
  if (!every_file_pinned(*plan)) return fail(kNotPinned);
  const std::string key = download_key(table, model_id);
  const fs::path staging = staging_folder(root, key);
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return fail("Unable to create local voice model storage.");
  fs::remove_all(staging, error);
  if (error) return fail("Unable to reset an incomplete local model download.");
  // False without an error means the folder exists again after its removal, so something else is
  // using it; that counts as a failure too.
  if (!fs::create_directory(staging, error) || error) return fail("Unable to prepare local model download storage.");

  if (auto fetched = fetch_into(*plan, staging, model_id, app, cancel, trust); !fetched) {
    remove_quietly(staging);
    return fetched;
  }
  // Catches a cancel that came after the last received byte, during hashing or unpacking. Beyond
  // this point the flag is no longer read.
  if (cancel.load()) {
    remove_quietly(staging);
    return fail(std::string(kDownloadCancelled));
  }
  const fs::path final_folder = root / key;
  QB_TRY(install_staged_folder(staging, final_folder, previous_folder(root, key), move));
  // Runs after the move, because the mark is made for the file at its final path. A failure here
  // is returned although the folder is already installed.
  if (plan->whisper) return mark_whisper_model_verified(final_folder / plan->whisper->file_name, *plan->whisper);
  return {};
}

}  // namespace qb::voice_models
