/*
 * Carries out one HTTP exchange with libcurl and hands the response to the caller as a head and a
 * stream of body chunks. run blocks while run_hops makes one request per redirect hop; libcurl
 * calls back into on_header_line, on_body_data and on_progress meanwhile. Body data goes straight
 * to a waiting reader or into a queue guarded by mutex_, from which read_body takes one chunk at a
 * time. The cancel calls set flags that the callbacks poll. Upload data must be added with
 * append_body before run, which moves it out.
 */
#include "platform/modules/http/fetch_transfer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "platform/shell/url_scope.hpp"
#include "platform/system/libcurl.hpp"

namespace qb {
namespace {

// Tested before a chunk is added, so the queue can exceed this by up to one chunk.
constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

struct HeaderListDeleter {
  const Libcurl* libcurl;
  void operator()(curl_slist* list) const { libcurl->slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Header names are case-insensitive. The casts matter because tolower is undefined for negative
// char values.
bool same_header_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string host_of(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed ? std::string(parsed->encoded_host()) : std::string("the server");
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// An unreadable bundle yields an empty string, not an error.
std::string read_system_authorities() {
  std::ifstream in(kSystemCaBundle, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_tls_failure(CURLcode code) {
  return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CIPHER || code == CURLE_SSL_ISSUER_ERROR ||
         code == CURLE_SSL_PINNEDPUBKEYNOTMATCH || code == CURLE_SSL_INVALIDCERTSTATUS;
}

// Resolves a Location value, which may be relative, against the current URL. A value of
// "/login#top" keeps the scheme and host and becomes the path /login, since the fragment is not
// sent to servers.
Result<std::string> next_hop(std::string_view current, std::string_view location) {
  auto base = boost::urls::parse_uri(current);
  auto reference = boost::urls::parse_uri_reference(location);
  if (!base || !reference) return fail("The server redirected to an address that is not valid.");
  boost::urls::url target;
  if (!boost::urls::resolve(*base, *reference, target)) return fail("The server redirected to an address that is not valid.");
  target.remove_fragment();
  return std::string(target.buffer());
}

// Scheme, host and port in lower case, for comparison only. A missing port is filled in, so an
// https URL without one equals the same URL with port 443. Text that does not parse gives an empty
// string.
std::string origin_of(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  std::string origin = std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host());
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string port = parsed->has_port() ? std::string(parsed->port())
                           : origin.starts_with("https:") ? "443"
                                                          : "80";
  return origin + ":" + port;
}

// Credentials meant for one server do not follow a redirect to another.
void drop_credentials(HeaderList& headers) {
  std::erase_if(headers, [](const auto& header) {
    return same_header_name(header.first, "authorization") || same_header_name(header.first, "cookie") ||
           same_header_name(header.first, "proxy-authorization") || same_header_name(header.first, "x-quorbital-team-id");
  });
}

}  // namespace

FetchTransfer::FetchTransfer(FetchOptions options, const UrlScope& scope, std::function<bool()> stopping)
    : options_(std::move(options)), scope_(scope), stopping_(std::move(stopping)) {}

bool FetchTransfer::should_stop() const {
  return cancelled_ || body_cancelled_ || (stopping_ && stopping_());
}

// libcurl passes one header line per call and treats any return value other than the full length
// as an error, so ignored lines also return it.
std::size_t FetchTransfer::on_header_line(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto& self = *static_cast<FetchTransfer*>(self_ptr);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response of this hop (after an interim answer such as 100 Continue).
    self.head_.headers.clear();
    self.head_complete_ = false;
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, which leaves "Not Found". A status
    // line without a reason gives an empty text.
    const auto first_space = line.find(' ');
    const auto second_space = line.find(' ', first_space + 1);
    self.head_.status_text =
        second_space == std::string_view::npos ? std::string() : trim(line.substr(second_space + 1));
  } else if (trim(line).empty()) {
    // A blank line ends the header block. Interim 1xx answers are passed over, because the real
    // response follows in the same transfer.
    long status = 0;
    self.libcurl_->easy_getinfo(self.current_handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return size * count;
    self.head_.status = status;
    self.head_complete_ = true;
    self.location_.clear();
    for (const auto& [name, value] : self.head_.headers) {
      if (same_header_name(name, "location")) self.location_ = value;
    }
    // With max_redirections at 0 a 302 is not followed but delivered as the response itself. So is
    // a 3xx without a Location, and a 304.
    self.hop_is_redirect_ = status >= 300 && status < 400 && status != 304 && !self.location_.empty() &&
                            self.options_.max_redirections > 0;
    if (!self.hop_is_redirect_) self.deliver_head();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    self.head_.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// Called from the header callback and again after the transfer; the flag keeps the caller from
// getting a second head.
void FetchTransfer::deliver_head() {
  if (head_delivered_) return;
  head_delivered_ = true;
  if (on_head_) on_head_(head_);
}

std::size_t FetchTransfer::on_body_data(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto& self = *static_cast<FetchTransfer*>(self_ptr);
  const std::size_t length = size * count;
  // Returning 0 makes libcurl abort the transfer with a write error, which run_hops then
  // translates.
  if (self.should_stop()) return 0;
  if (self.hop_is_redirect_) return length;  // the body of a redirect is not wanted
  std::function<void(Result<BodyChunk>)> reader;
  {
    std::unique_lock lock(self.mutex_);
    // A reader that falls behind holds the transfer back; stopping is polled while it waits.
    while (self.queued_bytes_ >= kMaxQueuedBytes && !self.should_stop()) {
      self.drained_.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (self.should_stop()) return 0;
    // A read is parked only when the queue is empty, so handing it this data directly keeps the
    // bytes in order.
    if (self.pending_read_) {
      reader = std::exchange(self.pending_read_, nullptr);
    } else {
      self.chunks_.emplace_back(data, length);
      self.queued_bytes_ += length;
    }
  }
  // Called after the lock is released, because the reader may call read_body again at once, and
  // that takes mutex_.
  if (reader) reader(BodyChunk{std::string(data, length), false});
  return length;
}

// A nonzero result aborts the transfer. libcurl also calls this while no data moves, so a stalled
// request can still be stopped.
int FetchTransfer::on_progress(void* self_ptr, long long, long long, long long, long long) {
  return static_cast<FetchTransfer*>(self_ptr)->should_stop() ? 1 : 0;
}

void FetchTransfer::run(std::function<void(Result<ResponseHead>)> on_head) {
  on_head_ = std::move(on_head);
  auto outcome = run_hops();
  if (!outcome) {
    // The head callback gets one answer, a head or an error. A failure after the head, such as a
    // timeout in mid-body, reaches the caller only through read_body.
    if (!head_delivered_) {
      head_delivered_ = true;
      if (on_head_) on_head_(std::move(outcome).take_error());
    }
    finish_body(outcome.error());
    return;
  }
  finish_body(std::nullopt);
}

void FetchTransfer::append_body(std::string_view bytes) {
  // Created on the first piece, so a request without any body stays distinct from one with an
  // empty body.
  if (!options_.body) options_.body.emplace();
  options_.body->append(bytes);
}

Result<void> FetchTransfer::run_hops() {
  auto loaded = load_libcurl();
  if (!loaded) return std::move(loaded).take_error();
  const Libcurl& libcurl = **loaded;
  libcurl_ = &libcurl;
  std::string url = options_.url;
  std::string method = options_.method;
  // Moved out: an upload's body can be large, and the exchange runs once.
  std::optional<std::string> body = std::move(options_.body);
  HeaderList request_headers = options_.headers;
  const std::string first_origin = origin_of(url);
  // The blob replaces libcurl's default authorities, so the system's are joined with the extra
  // ones to keep ordinary servers verifiable.
  const std::string authorities =
      options_.extra_ca_pem.empty() ? std::string() : read_system_authorities() + "\n" + options_.extra_ca_pem;

  for (long redirects = 0;; ++redirects) {
    // Repeated on each hop, so a redirect cannot lead outside the allowed scope.
    QB_TRY(check_url_in_scope(url, scope_));
    CurlEasyHandle handle = make_easy_handle(libcurl);
    if (!handle) return fail("The HTTP client could not start.");
    current_handle_ = handle.get();
    CURL* curl = handle.get();
    char error_text[CURL_ERROR_SIZE] = {};
    libcurl.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    libcurl.easy_setopt(curl, CURLOPT_URL, url.c_str());
    libcurl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The loop follows redirects itself; otherwise the scope check and the dropping of credentials
    // would be bypassed.
    libcurl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    libcurl.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // CUSTOMREQUEST changes only the word sent. Without NOBODY libcurl would wait for a body that
    // a HEAD response does not have.
    if (method == "HEAD") libcurl.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (body) {
      // libcurl keeps this pointer without copying, so body must live until the transfer ends. The
      // explicit size lets the data contain zero bytes.
      libcurl.easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
      libcurl.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    CurlHeaders headers(nullptr, HeaderListDeleter{&libcurl});
    for (const auto& [name, value] : request_headers) {
      // A trailing semicolon is libcurl's form for a header with no value; "name:" would remove
      // the header instead.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* grown = libcurl.slist_append(headers.get(), line.c_str());
      if (!grown) return fail("The HTTP client ran out of memory.");
      (void)headers.release();
      // The old pointer was released first because appending returns the same list head; a plain
      // reset would free the list just extended. When appending fails, headers still owns the old
      // list.
      headers.reset(grown);
    }
    libcurl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (options_.connect_timeout_ms) libcurl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, *options_.connect_timeout_ms);
    if (options_.timeout_ms) libcurl.easy_setopt(curl, CURLOPT_TIMEOUT_MS, *options_.timeout_ms);
    if (!authorities.empty()) {
      // Not copied, since authorities outlives every handle made in the loop.
      curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_NOCOPY};
      libcurl.easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    libcurl.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &FetchTransfer::on_header_line);
    libcurl.easy_setopt(curl, CURLOPT_HEADERDATA, this);
    libcurl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FetchTransfer::on_body_data);
    libcurl.easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Progress calls are off by default, and on_progress would not run without this.
    libcurl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    libcurl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &FetchTransfer::on_progress);
    libcurl.easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    // Starts each hop afresh, so a redirect's headers do not show up in the final head.
    head_ = ResponseHead{};
    head_.url = url;
    head_complete_ = false;
    hop_is_redirect_ = false;
    const CURLcode code = libcurl.easy_perform(curl);
    current_handle_ = nullptr;
    const std::string host = host_of(url);
    // The flags are checked before libcurl's code, because a cancelled transfer looks like an
    // aborted callback or a write error there.
    if (cancelled_) return fail("The request was cancelled.");
    if (body_cancelled_) return fail("The response body was cancelled.");
    if (code == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;
      libcurl.easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      // A connect time of 0 means no connection was made, which tells a slow server from an
      // unreachable one.
      return fail(connected > 0 ? fmt::format("The request to {} timed out.", host)
                                : fmt::format("Connecting to {} timed out.", host));
    }
    if (is_tls_failure(code)) return fail(fmt::format("The secure connection to {} failed: {}.", host, error_text));
    if (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR) return fail("The request was cancelled.");
    if (code != CURLE_OK) {
      // libcurl does not always fill error_text, hence the general text for the code as a
      // fallback.
      return fail(fmt::format("The request to {} failed: {}.", host, error_text[0] ? error_text : libcurl.easy_strerror(code)));
    }
    if (!hop_is_redirect_) {
      deliver_head();
      return {};
    }
    // With a limit of 2, the redirects seen at counts 0 and 1 are followed and the one at count 2
    // fails, as 3 > 2.
    if (redirects + 1 > options_.max_redirections) return fail("The server redirected too many times.");
    auto target = next_hop(url, location_);
    if (!target) return std::move(target).take_error();
    url = std::move(*target);
    // The erased headers stay gone for later hops, even if one returns to the first origin.
    if (origin_of(url) != first_origin) drop_credentials(request_headers);
    // A 303 becomes a GET without a body, except that HEAD stays HEAD; 301 and 302 do this only
    // for POST. Others, such as 307, repeat the method and body.
    if (head_.status == 303 || ((head_.status == 301 || head_.status == 302) && method == "POST")) {
      method = method == "HEAD" ? "HEAD" : "GET";
      body.reset();
    }
  }
}

// Marks the end of the stream. A parked read is answered here; if there is none, ended_ and
// body_error_ wait for the next read_body.
void FetchTransfer::finish_body(std::optional<std::string> error) {
  std::function<void(Result<BodyChunk>)> reader;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // Keeps the first error if one is already set.
    if (error && !body_error_) body_error_ = std::move(error);
    if (pending_read_ && chunks_.empty()) reader = std::exchange(pending_read_, nullptr);
  }
  if (!reader) return;
  if (body_error_) {
    reader(fail(*body_error_));
  } else {
    reader(BodyChunk{.data = {}, .end = true});
  }
}

// Answers with one chunk, an error or the end mark, or parks the callback until there is something
// to say. Only one read may be parked. Each branch unlocks before calling respond, which may start
// the next read.
void FetchTransfer::read_body(std::function<void(Result<BodyChunk>)> respond) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return lock.unlock(), respond(fail("The request was cancelled."));
  if (body_cancelled_) return lock.unlock(), respond(fail("The response body was cancelled."));
  if (pending_read_) return lock.unlock(), respond(fail("The response body is already being read."));
  // Comes before the ended_ test, so data received before a failure is still delivered ahead of
  // the error.
  if (!chunks_.empty()) {
    BodyChunk chunk{.data = std::move(chunks_.front()), .end = false};
    queued_bytes_ -= chunk.data.size();
    chunks_.pop_front();
    lock.unlock();
    // Wakes on_body_data if it is waiting for the queue to fall below the limit.
    drained_.notify_all();
    return respond(std::move(chunk));
  }
  if (ended_) {
    if (body_error_) return lock.unlock(), respond(fail(*body_error_));
    return lock.unlock(), respond(BodyChunk{.data = {}, .end = true});
  }
  pending_read_ = std::move(respond);
}

// May run while run is blocked on another thread. Emptying the queue and notifying frees a waiting
// on_body_data, which then sees the flag and aborts. The parked reader is taken under the lock, so
// no other path can answer it too.
void FetchTransfer::cancel() {
  std::function<void(Result<BodyChunk>)> reader;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    reader = std::exchange(pending_read_, nullptr);
    chunks_.clear();
    queued_bytes_ = 0;
  }
  drained_.notify_all();
  if (reader) reader(fail("The request was cancelled."));
}

// Stops the transfer as well, since should_stop looks at both flags. If cancel was also called,
// its message wins, because cancelled_ is tested first.
void FetchTransfer::cancel_body() {
  std::function<void(Result<BodyChunk>)> reader;
  {
    std::lock_guard lock(mutex_);
    body_cancelled_ = true;
    reader = std::exchange(pending_read_, nullptr);
    chunks_.clear();
    queued_bytes_ = 0;
  }
  drained_.notify_all();
  if (reader) reader(fail("The response body was cancelled."));
}

}  // namespace qb
