/*
 * Runs blocking libcurl downloads over HTTPS for the updater. Both public functions get a
 * configured handle from https_handle, attach a write callback with its target, and let perform
 * run the transfer and turn curl's result into an error message. The callbacks run inside perform
 * on the calling thread, so their targets can live on the caller's stack.
 */
#include "platform/modules/updater/https_transfer.hpp"

#include <unistd.h>

#include <cerrno>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "platform/system/libcurl.hpp"

namespace qb {
namespace {

// 1,048,576 bytes; append_text stops a feed that would grow past this.
constexpr std::size_t kFeedLimitBytes = 1024 * 1024;

// Error messages show the host instead of the full address; an address that does not parse is
// shown whole.
std::string host_of(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed ? std::string(parsed->host()) : url;
}

Result<CurlEasyHandle> https_handle(const std::string& url, const HttpsTrust& trust) {
  if (!url.starts_with("https://")) return fail("The update download must use HTTPS.");
  auto loaded = load_libcurl();
  if (!loaded) return std::move(loaded).take_error();
  const Libcurl& libcurl = **loaded;
  CurlEasyHandle handle = make_easy_handle(libcurl);
  if (!handle) return fail("The update transfer could not start.");
  libcurl.easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  libcurl.easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "https");
  libcurl.easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  libcurl.easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
  libcurl.easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
  // HTTP statuses of 400 and above become CURLE_HTTP_RETURNED_ERROR, so an error page is not taken
  // for the feed or the archive.
  libcurl.easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which matters because transfers run on worker
  // threads.
  libcurl.easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  libcurl.easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // There is no limit on total time, so a slow download may finish; one that stays below 1 byte
  // per second for 60 seconds is aborted.
  libcurl.easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  libcurl.easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  if (!trust.ca_file.empty()) libcurl.easy_setopt(handle.get(), CURLOPT_CAINFO, trust.ca_file.c_str());
  return handle;
}

Result<void> perform(const CurlEasyHandle& easy, const std::string& url, const char* what) {
  const Libcurl& libcurl = libcurl_of(easy);
  CURL* handle = easy.get();
  CURLcode code = libcurl.easy_perform(handle);
  if (code == CURLE_OK) return {};
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    libcurl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return fail(fmt::format("The {} could not be read from {}: HTTP status {}.", what, host_of(url), status));
  }
  return fail(fmt::format("The {} could not be read from {}: {}.", what, host_of(url), libcurl.easy_strerror(code)));
}

size_t append_text(char* data, size_t size, size_t count, void* target) {
  auto* text = static_cast<std::string*>(target);
  // Returning fewer bytes than offered makes libcurl abort with a write error. With 1,048,000
  // bytes held, a chunk of 1,000 would reach 1,049,000 and is refused whole.
  if (text->size() + size * count > kFeedLimitBytes) return 0;
  text->append(data, size * count);
  return size * count;
}

// Borrows the descriptor, handle and callbacks from download_https_to_file; it closes and frees
// nothing.
struct FileSink {
  int fd;
  const CurlEasyHandle* handle;
  const DownloadProgress* progress;
  bool started = false;
};

size_t write_to_file(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<FileSink*>(target);
  const size_t length = size * count;
  // The length is known once the headers are in, so the start is reported with the first data. An
  // announced value of -1 means the server gave no length and is passed on as nullopt.
  if (!sink->started) {
    sink->started = true;
    curl_off_t announced = -1;
    libcurl_of(*sink->handle).easy_getinfo(sink->handle->get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (sink->progress->started) {
      sink->progress->started(announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                             : std::nullopt);
    }
  }
  // write may take only part of the chunk, so the loop continues from `done`; an interrupted call
  // is repeated, and other errors abort the transfer.
  for (size_t done = 0; done < length;) {
    ssize_t written = ::write(sink->fd, data + done, length - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    done += static_cast<size_t>(written);
  }
  if (sink->progress->chunk) sink->progress->chunk(length);
  return length;
}

}  // namespace

Result<std::string> fetch_https_text(const std::string& url, const HttpsTrust& trust) {
  auto handle = https_handle(url, trust);
  if (!handle) return std::move(handle).take_error();
  std::string text;
  const Libcurl& libcurl = libcurl_of(*handle);
  libcurl.easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, append_text);
  libcurl.easy_setopt(handle->get(), CURLOPT_WRITEDATA, &text);
  QB_TRY(perform(*handle, url, "update feed"));
  return text;
}

Result<void> download_https_to_file(const std::string& url, const HttpsTrust& trust, int fd,
                                    const DownloadProgress& progress) {
  auto handle = https_handle(url, trust);
  if (!handle) return std::move(handle).take_error();
  FileSink sink{.fd = fd, .handle = &*handle, .progress = &progress};
  const Libcurl& libcurl = libcurl_of(*handle);
  libcurl.easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, write_to_file);
  libcurl.easy_setopt(handle->get(), CURLOPT_WRITEDATA, &sink);
  QB_TRY(perform(*handle, url, "update"));
  // A transfer without data may not have called write_to_file, so the start is reported here with
  // length 0.
  if (!sink.started && progress.started) progress.started(0);
  return {};
}

}  // namespace qb
