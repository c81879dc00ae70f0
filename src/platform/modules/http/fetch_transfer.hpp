#pragma once
// One HTTP exchange of the fetch module: libcurl on a blocking-pool thread, redirects followed
// here so that every hop is checked against the scope before it is contacted, and the body
// handed on in chunks as it arrives. Headers and bodies are never logged.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/permission_tables.hpp"

namespace qb {

struct Libcurl;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchOptions {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  std::optional<long> connect_timeout_ms;
  std::optional<long> timeout_ms;  // the whole exchange, body included
  long max_redirections = 20;
  std::string extra_ca_pem;  // trusted besides the system's authorities (test mode only)
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  HeaderList headers;
  std::string url;  // the address that answered, after redirects
};

struct BodyChunk {
  std::string data;
  bool end = false;
};

class FetchTransfer {
 public:
  // `stopping` is asked while the exchange waits; when it answers true the exchange ends.
  FetchTransfer(FetchOptions options, const UrlScope& scope, std::function<bool()> stopping);

  // The whole exchange; blocks, so runs on the blocking pool. `on_head` gets the final response
  // head or the error that ended the exchange before it.
  void run(std::function<void(Result<ResponseHead>)> on_head);

  // Adds bytes to the end of the request body (making one when there was none). Only before
  // `run`: the caller keeps the two apart.
  void append_body(std::string_view bytes);

  // Answers the next chunk, the end mark or the error; waits for data when none is there.
  void read_body(std::function<void(Result<BodyChunk>)> respond);

  void cancel();       // the request, at any point
  void cancel_body();  // the rest of the body

 private:
  static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, long long, long long, long long, long long);

  Result<void> run_hops();
  void deliver_head();
  void finish_body(std::optional<std::string> error);
  bool should_stop() const;

  FetchOptions options_;
  const UrlScope& scope_;
  std::function<bool()> stopping_;
  std::function<void(Result<ResponseHead>)> on_head_;

  // The current hop, touched only by the transfer thread.
  ResponseHead head_;
  bool head_complete_ = false;
  bool hop_is_redirect_ = false;
  std::string location_;
  bool head_delivered_ = false;
  const Libcurl* libcurl_ = nullptr;
  void* current_handle_ = nullptr;

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> body_cancelled_{false};
  std::mutex mutex_;
  std::condition_variable drained_;
  std::deque<std::string> chunks_;
  std::size_t queued_bytes_ = 0;
  bool ended_ = false;
  std::optional<std::string> body_error_;
  std::function<void(Result<BodyChunk>)> pending_read_;
};

}  // namespace qb
