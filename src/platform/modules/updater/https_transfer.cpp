#include "platform/modules/updater/https_transfer.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace qb {
namespace {

constexpr std::size_t kFeedLimitBytes = 1024 * 1024;

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

std::string host_of(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed ? std::string(parsed->host()) : url;
}

Result<CurlHandle> https_handle(const std::string& url, const HttpsTrust& trust) {
  if (!url.starts_with("https://")) return fail("The update download must use HTTPS.");
  CurlHandle handle(curl_easy_init());
  if (!handle) return fail("The update transfer could not start.");
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  if (!trust.ca_file.empty()) curl_easy_setopt(handle.get(), CURLOPT_CAINFO, trust.ca_file.c_str());
  return handle;
}

Result<void> perform(CURL* handle, const std::string& url, const char* what) {
  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) return {};
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return fail(fmt::format("The {} could not be read from {}: HTTP status {}.", what, host_of(url), status));
  }
  return fail(fmt::format("The {} could not be read from {}: {}.", what, host_of(url), curl_easy_strerror(code)));
}

size_t append_text(char* data, size_t size, size_t count, void* target) {
  auto* text = static_cast<std::string*>(target);
  if (text->size() + size * count > kFeedLimitBytes) return 0;
  text->append(data, size * count);
  return size * count;
}

struct FileSink {
  int fd;
  CURL* handle;
  const DownloadProgress* progress;
  bool started = false;
};

size_t write_to_file(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<FileSink*>(target);
  const size_t length = size * count;
  if (!sink->started) {
    sink->started = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (sink->progress->started) {
      sink->progress->started(announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                             : std::nullopt);
    }
  }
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
  curl_easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(handle->get(), CURLOPT_WRITEDATA, &text);
  QB_TRY(perform(handle->get(), url, "update feed"));
  return text;
}

Result<void> download_https_to_file(const std::string& url, const HttpsTrust& trust, int fd,
                                    const DownloadProgress& progress) {
  auto handle = https_handle(url, trust);
  if (!handle) return std::move(handle).take_error();
  FileSink sink{.fd = fd, .handle = handle->get(), .progress = &progress};
  curl_easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, write_to_file);
  curl_easy_setopt(handle->get(), CURLOPT_WRITEDATA, &sink);
  QB_TRY(perform(handle->get(), url, "update"));
  if (!sink.started && progress.started) progress.started(0);
  return {};
}

}  // namespace qb
