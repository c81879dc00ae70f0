/*
 * Keeps page-started HTTP requests in a table under numeric ids and moves them through create,
 * send, read and finish. `start` parses the arguments, checks the address against the scope and
 * stores an unsent transfer; `write` and `call_with_bytes` extend its body until `send` marks it
 * sent and runs it on a blocking thread. The response head answers the send call, and the page
 * then pulls the body with repeated reads. Bridge calls and transfer threads share the table, so
 * its mutex guards the lookups. An id leaves it on the end mark, a cancel or an error before the
 * head.
 */
#include "platform/modules/http/http_module.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/modules/http/fetch_transfer.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/url_scope.hpp"

namespace qb {
namespace {

// The buffer holds four characters for every three bytes begun: 5 bytes give 4 * ((5 + 2) / 3) =
// 8. `EVP_EncodeBlock` also writes a closing NUL, which falls on the string's own terminator, and
// returns the length without it.
std::string to_base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

Result<std::string> from_base64(std::string_view text) {
  // The decoder works in whole groups of four characters, and so does the size of the buffer
  // below.
  if (text.size() % 4 != 0) return fail("The request body is not valid Base64.");
  std::string out(3 * text.size() / 4, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return fail("The request body is not valid Base64.");
  // The decoder counts padding as data, so the `=` signs at the end come off the length: `TQ==`
  // yields 3 bytes, less 2 for padding, which leaves the single byte `M`.
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

// An array of pairs rather than an object, so that a repeated name such as `Set-Cookie` keeps each
// of its values and the stored order.
nlohmann::json header_list_json(const HeaderList& headers) {
  auto list = nlohmann::json::array();
  for (const auto& [name, value] : headers) list.push_back({name, value});
  return list;
}

// A line break in either part would end the header line and start another one, and a colon in the
// name would move the split between name and value. An empty value is accepted.
Result<void> add_header(HeaderList& headers, std::string name, std::string value) {
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
    return fail("A request header has a name or value that cannot be sent.");
  }
  headers.emplace_back(std::move(name), std::move(value));
  return {};
}

// Headers as a list of name and value pairs, or as an object of names.
Result<HeaderList> parse_headers(const nlohmann::json& value) {
  HeaderList headers;
  // `parse_fetch` passes null when the page gave no headers, so null means an empty list and not
  // an error.
  if (value.is_null()) return headers;
  if (value.is_object()) {
    for (const auto& [name, text] : value.items()) {
      if (!text.is_string()) return fail("Every request header needs a text value.");
      QB_TRY(add_header(headers, name, text.get<std::string>()));
    }
    return headers;
  }
  // Unlike the object form, the list can carry the same name more than once.
  if (!value.is_array()) return fail("The request headers must be a list of name and value pairs.");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return fail("The request headers must be a list of name and value pairs.");
    }
    QB_TRY(add_header(headers, pair[0].get<std::string>(), pair[1].get<std::string>()));
  }
  return headers;
}

// Tells three cases apart: a missing or null key is a success without a value, a number from 0 up
// is a success with one, and anything else is an error naming the key.
Result<std::optional<long>> optional_milliseconds(const nlohmann::json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::optional<long>{};
  if (!found->is_number() || found->get<double>() < 0) return fail(fmt::format("`{}` must be a number of milliseconds.", key));
  // A fraction is cut off here: 1500.7 becomes 1500.
  return std::optional<long>(found->get<long>());
}

// Turns the page's arguments into options without contacting anything. The first bad field ends
// the parsing with its error; `args` must already be known to be an object, which `call` checks.
Result<FetchOptions> parse_fetch(const nlohmann::json& args, const std::string& extra_ca_pem) {
  FetchOptions options;
  options.extra_ca_pem = extra_ca_pem;
  auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return fail("The fetch needs the address `url`.");
  options.url = *url;
  // A method that is not text is passed over, and the default `GET` stays.
  if (auto method = args.find("method"); method != args.end() && method->is_string()) options.method = *method;
  for (char& c : options.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Letters only, checked after the upper-casing: `patch` passes as `PATCH`, while `M-SEARCH` is
  // refused for its hyphen.
  if (options.method.empty() || options.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    return fail("The fetch method is not a valid HTTP method.");
  }
  auto headers = parse_headers(args.value("headers", nlohmann::json()));
  if (!headers) return std::move(headers).take_error();
  options.headers = std::move(*headers);
  if (auto body = args.find("body"); body != args.end() && body->is_string()) options.body = body->get<std::string>();
  // Read after `body`, so the Base64 form wins when both are given.
  if (auto encoded = args.find("bodyBase64"); encoded != args.end() && encoded->is_string()) {
    auto bytes = from_base64(encoded->get<std::string>());
    if (!bytes) return std::move(bytes).take_error();
    options.body = std::move(*bytes);
  }
  auto connect = optional_milliseconds(args, "connectTimeout");
  if (!connect) return std::move(connect).take_error();
  options.connect_timeout_ms = *connect;
  auto overall = optional_milliseconds(args, "timeout");
  if (!overall) return std::move(overall).take_error();
  options.timeout_ms = *overall;
  // Zero is a valid value and differs from a missing key, which keeps the default of
  // `FetchOptions`.
  if (auto redirects = args.find("maxRedirections"); redirects != args.end() && !redirects->is_null()) {
    if (!redirects->is_number_integer() || redirects->get<long>() < 0) {
      return fail("`maxRedirections` must be a whole number of at least 0.");
    }
    options.max_redirections = redirects->get<long>();
  }
  return options;
}

// The open requests by id; shared with the transfer threads, which may outlive the module.
class RequestTable {
 public:
  struct Request {
    std::shared_ptr<FetchTransfer> transfer;
    // Goes from false to true once and is not reset; from then on the body may no longer grow.
    bool sent = false;
  };

  // Ids count up from 1 and are not handed out again after a request ends, so a late call with an
  // old id finds nothing instead of another request.
  std::uint64_t add(std::shared_ptr<FetchTransfer> transfer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    requests_.emplace(id, Request{std::move(transfer), false});
    return id;
  }

  // The transfer, marked as sent; none when the id is not open or was sent before.
  std::shared_ptr<FetchTransfer> mark_sent(std::uint64_t id, bool& already_sent) {
    std::lock_guard lock(mutex_);
    auto found = requests_.find(id);
    if (found == requests_.end()) return nullptr;
    // Reading the old value and setting the new one under one lock lets just one of two competing
    // sends see false. `already_sent` is left untouched when the id is unknown.
    already_sent = std::exchange(found->second.sent, true);
    return found->second.transfer;
  }

  // Adds to the body of a request that was not sent yet.
  Result<void> append_body(std::uint64_t id, std::string_view bytes) {
    // The lock is held through the append, not just the check. `mark_sent` therefore cannot slip
    // in between, and no bytes are added to a transfer that has begun to run.
    std::lock_guard lock(mutex_);
    auto found = requests_.find(id);
    if (found == requests_.end()) return fail("The request was cancelled or has finished.");
    if (found->second.sent) return fail("The request has already been sent.");
    found->second.transfer->append_body(bytes);
    return {};
  }

  // Shares the transfer and leaves the id open, as repeated reads need. The returned pointer keeps
  // the transfer alive even if the id is taken meanwhile.
  std::shared_ptr<FetchTransfer> find(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = requests_.find(id);
    return found == requests_.end() ? nullptr : found->second.transfer;
  }

  // Closes the id and hands over the table's share of the transfer. A second call with the same id
  // gets null, so callers need no check of their own before taking.
  std::shared_ptr<FetchTransfer> take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = requests_.find(id);
    if (found == requests_.end()) return nullptr;
    auto transfer = std::move(found->second.transfer);
    requests_.erase(found);
    return transfer;
  }

  // The table is emptied under the lock, but the transfers are cancelled after it is released. The
  // callbacks given to a transfer call `take`, which locks the same non-recursive mutex, so one
  // run from within `cancel` would otherwise block on itself.
  void cancel_all() {
    std::map<std::uint64_t, Request> open;
    {
      std::lock_guard lock(mutex_);
      open.swap(requests_);
    }
    for (auto& [id, request] : open) request.transfer->cancel();
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, Request> requests_;
  std::uint64_t next_id_ = 1;
};

class HttpModule final : public ShellModule {
 public:
  HttpModule(Runtime& runtime, HttpModuleOptions options) : runtime_(runtime), options_(std::move(options)) {}
  // Running transfers are kept alive by their own threads, so dropping the table alone would not
  // end them.
  ~HttpModule() override { requests_->cancel_all(); }

  // `fetch` is handled first because it is the one operation that has no id yet; the others share
  // the `rid` check below.
  void call(std::string_view operation, const nlohmann::json& args, std::string_view,
            BridgeResponder respond) override {
    if (!args.is_object()) return respond(fail("The HTTP operation needs an arguments object."));
    if (operation == "fetch") return start(args, std::move(respond));
    auto rid = args.find("rid");
    // Ids are unsigned but checked as signed, so a value from 2^63 up turns negative and is
    // refused as well.
    if (rid == args.end() || !rid->is_number_integer() || rid->get<long long>() < 0) {
      return respond(fail("The HTTP operation needs the request id `rid`."));
    }
    const std::uint64_t id = rid->get<std::uint64_t>();
    if (operation == "fetch_send") return send(id, std::move(respond));
    if (operation == "fetch_read_body") return read(id, std::move(respond));
    if (operation == "fetch_write_body") return respond(write(id, args));
    // Both cancels close the id first and answer null even when it is already gone, so cancelling
    // twice is harmless to the page.
    if (operation == "fetch_cancel" || operation == "fetch_cancel_body") {
      auto transfer = requests_->take(id);
      if (transfer && operation == "fetch_cancel") transfer->cancel();
      if (transfer && operation == "fetch_cancel_body") transfer->cancel_body();
      return respond(nlohmann::json(nullptr));
    }
    respond(fail(not_available_sentence("http", operation)));
  }

  // fetch_write_body {rid} with the piece as raw bytes.
  void call_with_bytes(std::string_view operation, const nlohmann::json& args, std::string bytes, std::string_view,
                       BridgeResponder respond) override {
    if (operation != "fetch_write_body") return respond(fail("This operation takes no bytes."));
    // `find` is asked only of an object; other arguments take the end iterator and fail with the
    // missing `rid` message.
    auto rid = args.is_object() ? args.find("rid") : args.end();
    if (rid == args.end() || !rid->is_number_integer() || rid->get<long long>() < 0) {
      return respond(fail("The HTTP operation needs the request id `rid`."));
    }
    if (auto appended = requests_->append_body(rid->get<std::uint64_t>(), bytes); !appended) {
      return respond(std::move(appended).take_error());
    }
    respond(nlohmann::json(nullptr));
  }

 private:
  // Creates the transfer and answers its id; the network is left alone until `send`. The address
  // is checked here so that a refused one never gets an id.
  void start(const nlohmann::json& args, BridgeResponder respond) {
    auto options = parse_fetch(args, options_.extra_ca_pem);
    if (!options) return respond(std::move(options).take_error());
    const UrlScope* scope = permission_authority().scope_of("http", "fetch");
    if (!scope) return respond(fail("The HTTP fetch has no scope."));
    if (auto allowed = check_url_in_scope(options->url, *scope); !allowed) return respond(std::move(allowed).take_error());
    // The transfer keeps a reference to the scope and calls this lambda while it waits, so both
    // the scope and the runtime must outlive it.
    Runtime* runtime = &runtime_;
    auto transfer = std::make_shared<FetchTransfer>(std::move(*options), *scope,
                                                    [runtime] { return runtime->io_context().stopped(); });
    respond(nlohmann::json(requests_->add(std::move(transfer))));
  }

  // The reply is given when the final head or an error arrives, not when the call returns. The
  // closure owns a share of the transfer, which keeps it alive after a cancel has removed the id.
  void send(std::uint64_t id, BridgeResponder respond) {
    bool already_sent = false;
    auto transfer = requests_->mark_sent(id, already_sent);
    if (!transfer) return respond(fail("The request was cancelled or has finished."));
    if (already_sent) return respond(fail("The request has already been sent."));
    // Weak, so that a running transfer does not keep the table alive once the module is gone.
    std::weak_ptr<RequestTable> table = requests_;
    runtime_.spawn_blocking([transfer, table, id, respond = std::move(respond)]() mutable {
      transfer->run([table, id, respond = std::move(respond)](Result<ResponseHead> head) {
        if (!head) {
          // Without a head there is no body to read, so the id is closed before the error is
          // answered.
          if (auto requests = table.lock()) (void)requests->take(id);
          return respond(std::move(head).take_error());
        }
        respond(nlohmann::json{{"status", head->status},
                               {"statusText", head->status_text},
                               {"headers", header_list_json(head->headers)},
                               {"url", head->url},
                               {"rid", id}});
      });
    });
  }

  // Decodes first and appends second, so a piece with bad Base64 leaves the body as it was.
  Result<nlohmann::json> write(std::uint64_t id, const nlohmann::json& args) {
    auto data = args.find("data");
    if (data == args.end() || !data->is_string()) return fail("The body piece `data` must be Base64 text.");
    auto bytes = from_base64(data->get_ref<const std::string&>());
    if (!bytes) return std::move(bytes).take_error();
    QB_TRY(requests_->append_body(id, *bytes));
    return nlohmann::json(nullptr);
  }

  void read(std::uint64_t id, BridgeResponder respond) {
    auto transfer = requests_->find(id);
    if (!transfer) return respond(fail("The request was cancelled or has finished."));
    // A strong pointer would form a ring while a read is pending: table, transfer, stored callback
    // and table again.
    std::weak_ptr<RequestTable> table = requests_;
    transfer->read_body([table, id, respond = std::move(respond)](Result<BodyChunk> chunk) {
      if (!chunk) return respond(std::move(chunk).take_error());
      // The id is closed before the reply goes out, so a page that has seen `end` finds it gone.
      if (chunk->end) {
        if (auto requests = table.lock()) (void)requests->take(id);
      }
      respond(nlohmann::json{{"data", to_base64(chunk->data)}, {"end", chunk->end}});
    });
  }

  Runtime& runtime_;
  HttpModuleOptions options_;
  std::shared_ptr<RequestTable> requests_ = std::make_shared<RequestTable>();
};

}  // namespace

// The variable is looked at in test mode alone; unset and empty both give the default options.
HttpModuleOptions http_module_options_from_environment(bool test_mode) {
  HttpModuleOptions options;
  const char* ca_file = test_mode ? std::getenv("QUORBITAL_EXTRA_CA_FILE") : nullptr;
  if (!ca_file || !*ca_file) return options;
  std::ifstream in(ca_file, std::ios::binary);
  options.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An unreadable file and an empty one look the same here: both leave the text empty, and the
  // module goes on without extra authorities.
  if (options.extra_ca_pem.empty()) log::warn("http", "The extra certificate authority file could not be read");
  return options;
}

std::unique_ptr<ShellModule> make_http_module(Runtime& runtime, HttpModuleOptions options) {
  return std::make_unique<HttpModule>(runtime, std::move(options));
}

}  // namespace qb
