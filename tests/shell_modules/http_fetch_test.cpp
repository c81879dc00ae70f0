// The HTTP fetch module against a loopback HTTPS server with a certificate authority made for
// the test run.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/runtime.hpp"
#include "platform/modules/http/http_module.hpp"
#include "support/http_test_server.hpp"

namespace qb {
namespace {

// Drives the HTTP module through its asynchronous operations and checks the answers against a
// local HTTPS server. A request begins with fetch, which answers an id; body pieces may then be
// added, fetch_send answers the head, and fetch_read_body is repeated until a chunk carries the
// end mark. The helpers turn each callback into a blocking Result and deal with Base64 and header
// lookup. One server and its folder are shared by the suite, while each test gets a fresh module
// that is given the server's certificate authority.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EVP_DecodeBlock counts the zero bytes that stand for padding as output, so they are taken off
// afterwards. "aGk=" has four characters: three bytes are written, one '=' is counted, and the two
// bytes "hi" remain. Empty text gives an empty string.
std::string decode_base64(const std::string& text) {
  std::string out(3 * text.size() / 4, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  // A negative count means the text was not Base64; the result is then empty, which a caller
  // cannot tell from an empty chunk.
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written) - padding);
  return out;
}

// Calls one operation and waits for its answer (a guard against a hang, not a speed check).
Result<nlohmann::json> call(ShellModule& module, std::string_view operation, const nlohmann::json& args) {
  // A promise can only be moved, so sharing it keeps the callback copyable. The callback also
  // keeps the promise alive when an answer arrives after the wait below has given up and this
  // function has returned.
  auto answer = std::make_shared<std::promise<Result<nlohmann::json>>>();
  auto future = answer->get_future();
  module.call(operation, args, "main", [answer](Result<nlohmann::json> result) { answer->set_value(std::move(result)); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail("no answer");
  return future.get();
}

// Works like call(), but the payload travels beside the JSON arguments as raw bytes, so it needs
// no Base64 and may hold any byte value.
Result<nlohmann::json> call_with_bytes(ShellModule& module, std::string_view operation, const nlohmann::json& args,
                                       std::string bytes) {
  auto answer = std::make_shared<std::promise<Result<nlohmann::json>>>();
  auto future = answer->get_future();
  module.call_with_bytes(operation, args, std::move(bytes), "main",
                         [answer](Result<nlohmann::json> result) { answer->set_value(std::move(result)); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail("no answer");
  return future.get();
}

// The head lists its headers as [name, value] pairs. Names are compared without regard to case and
// the first match wins. A missing header gives an empty string, so comparing with "" accepts both
// an absent and an empty header.
std::string header(const nlohmann::json& head, std::string_view name) {
  for (const auto& pair : head["headers"]) {
    if (strcasecmp(pair[0].get<std::string>().c_str(), std::string(name).c_str()) == 0) return pair[1];
  }
  return {};
}

class HttpFetch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("quorbital-fetch-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    server_ = std::make_unique<test::HttpsTestServer>(folder_);
  }
  static void TearDownTestSuite() {
    // The server was given this folder, so it is shut down before the folder is deleted.
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  void SetUp() override {
    // The certificate is passed as file contents, not as a path. Without it the module refuses the
    // server, as TlsFailureNamesTheHost shows.
    module_ = make_http_module(runtime_, HttpModuleOptions{read_file(server_->certificates().ca_certificate)});
  }

  // fetch + fetch_send; the head, or the error of either.
  Result<nlohmann::json> open(nlohmann::json args) {
    auto rid = call(*module_, "fetch", args);
    if (!rid) return rid;
    // The head that comes back carries a "rid" of its own, and the tests read the body with that
    // one.
    return call(*module_, "fetch_send", {{"rid", *rid}});
  }

  // Reads chunks until the end mark or an error; the body read so far, or the error.
  Result<std::string> read_to_end(std::uint64_t rid) {
    std::string body;
    for (;;) {
      auto chunk = call(*module_, "fetch_read_body", {{"rid", rid}});
      if (!chunk) return std::move(chunk).take_error();
      // The data is appended before the end mark is looked at, so bytes that arrive together with
      // the mark are kept.
      body += decode_base64((*chunk)["data"]);
      if ((*chunk)["end"]) return body;
    }
  }

  static inline std::filesystem::path folder_;
  static inline std::unique_ptr<test::HttpsTestServer> server_;
  // Members are destroyed in reverse order, so module_ goes before the runtime it was made with.
  // Keep this order.
  Runtime runtime_;
  std::unique_ptr<ShellModule> module_;
};

TEST_F(HttpFetch, SendsHeadersAndReadsTheWholeBody) {
  // Nested braces whose entries all are pairs starting with a string become a JSON object, so the
  // headers are sent here as {"X-Probe": "probe-1"}. The array form is used in
  // RefusesHeadersThatWouldSplitTheRequest.
  auto head = open({{"method", "GET"}, {"url", server_->url("/hello")}, {"headers", {{"X-Probe", "probe-1"}}}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  EXPECT_EQ((*head)["statusText"], "OK");
  EXPECT_EQ((*head)["url"], server_->url("/hello"));
  EXPECT_EQ(header(*head, "x-reply"), "yes");
  EXPECT_EQ(header(*head, "x-echo"), "probe-1");
  auto body = read_to_end((*head)["rid"]);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, "hello over tls");
  EXPECT_FALSE(call(*module_, "fetch_read_body", {{"rid", (*head)["rid"]}}).ok()) << "the id is gone after the end";
}

TEST_F(HttpFetch, SendsARequestBody) {
  // The method is given in lower case on purpose; the echo below has to name it as POST.
  auto head = open({{"method", "post"}, {"url", server_->url("/echo")}, {"body", "a body"}});
  ASSERT_TRUE(head.ok()) << head.error();
  auto body = read_to_end((*head)["rid"]);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, "POST a body");
}

std::string encode_base64(std::string_view bytes) {
  // Every started group of three bytes takes four characters: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own terminator,
  // a place where only NUL may be written.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Every byte value, over several pieces of unequal size.
std::string binary_body(std::size_t size) {
  std::string bytes(size, '\0');
  // 131 is odd, so 256 neighbouring indexes with the same index / 977 yield each byte value once.
  // The quotient shifts the pattern by one every 977 bytes: index 976 gives 112 and index 977
  // gives 244 instead of 243. A body with a piece lost or swapped therefore does not simply look
  // the same as the right one.
  for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>((index * 131 + index / 977) & 0xff);
  return bytes;
}

TEST_F(HttpFetch, SendsABodyHandedOverInPieces) {
  const std::string sent = binary_body(3 * 1024 * 1024 + 17);
  auto rid = call(*module_, "fetch", {{"method", "POST"}, {"url", server_->url("/echo")}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // The start must move on before the piece grows, or bytes would be skipped. The sizes run 1,
  // 4099, 16393, 53275 and so on; the eighth piece is cut by substr to the 920524 bytes left. Each
  // size leaves a remainder of 1 when divided by 3, so each text ends in "==" and has to be
  // decoded by itself, not joined with the next.
  for (std::size_t start = 0, piece = 1; start < sent.size(); start += piece, piece = piece * 3 + 4096) {
    auto written = call(*module_, "fetch_write_body", {{"rid", *rid}, {"data", encode_base64(std::string_view(sent).substr(start, piece))}});
    ASSERT_TRUE(written.ok()) << written.error();
  }
  auto head = call(*module_, "fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(head.ok()) << head.error();
  auto body = read_to_end((*head)["rid"]);
  ASSERT_TRUE(body.ok()) << body.error();
  // EXPECT_EQ would put both bodies, about 3 MB each, into the failure message; the two sizes are
  // enough.
  EXPECT_TRUE(*body == "POST " + sent) << "echoed " << body->size() << " bytes for " << sent.size();
}

TEST_F(HttpFetch, AddsBodyPiecesOnlyToARequestNotYetSent) {
  struct Case {
    const char* name;
    // Kept as JSON and not as a string, so that one case can pass an array.
    nlohmann::json data;
    bool send_first;
    const char* error;
  };
  // "a*b=" has a valid length of four, so it is the '*' that makes it bad Base64. The sentences
  // are compared in full, so rewording one in the module means changing it here too.
  const Case cases[] = {
      {"after the send", encode_base64("late"), true, "The request has already been sent."},
      {"not Base64", "a*b=", false, "The request body is not valid Base64."},
      {"not text", nlohmann::json::array({1, 2}), false, "The body piece `data` must be Base64 text."},
  };
  for (const Case& c : cases) {
    // Each case starts a request of its own, since one that has been sent takes no more pieces.
    auto rid = call(*module_, "fetch", {{"method", "POST"}, {"url", server_->url("/echo")}, {"body", "early"}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    if (c.send_first) {
      ASSERT_TRUE(call(*module_, "fetch_send", {{"rid", *rid}}).ok()) << c.name;
    }
    auto written = call(*module_, "fetch_write_body", {{"rid", *rid}, {"data", c.data}});
    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_EQ(written.error(), c.error) << c.name;
  }
  // A cancelled id is answered differently from a sent one: it is no longer known at all, and the
  // sentence is the same as for a finished request.
  auto cancelled = call(*module_, "fetch", {{"method", "POST"}, {"url", server_->url("/echo")}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  ASSERT_TRUE(call(*module_, "fetch_cancel", {{"rid", *cancelled}}).ok());
  auto written = call(*module_, "fetch_write_body", {{"rid", *cancelled}, {"data", encode_base64("x")}});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "The request was cancelled or has finished.");
}

// The inline body given to fetch comes first and later pieces are added behind it, so the two ways
// of giving a body can be mixed.
TEST_F(HttpFetch, BodyPiecesFollowAnInlineBody) {
  auto rid = call(*module_, "fetch", {{"method", "PUT"}, {"url", server_->url("/echo")}, {"body", "one,"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  ASSERT_TRUE(call(*module_, "fetch_write_body", {{"rid", *rid}, {"data", encode_base64("two")}}).ok());
  auto head = call(*module_, "fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(read_to_end((*head)["rid"]).value(), "PUT one,two");
}

TEST_F(HttpFetch, RawBodyPiecesFollowTheInlineBodyWithEveryByteValue) {
  std::string raw;
  // The counter is an int because an unsigned char would wrap before reaching 256 and the loop
  // would not end. The bytes include NUL, CR and LF, which must pass unchanged.
  for (int value = 0; value < 256; ++value) raw += static_cast<char>(value);
  auto rid = call(*module_, "fetch", {{"method", "PUT"}, {"url", server_->url("/echo")}, {"body", "one,"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // raw is copied into the call because the comparison at the end needs it again.
  ASSERT_TRUE(call_with_bytes(*module_, "fetch_write_body", {{"rid", *rid}}, raw).ok());
  ASSERT_TRUE(call_with_bytes(*module_, "fetch_write_body", {{"rid", *rid}}, ",two").ok());
  auto head = call(*module_, "fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(read_to_end((*head)["rid"]).value(), "PUT one," + raw + ",two");
}

TEST_F(HttpFetch, RefusesRawBytesWhereNoneAreTaken) {
  auto rid = call(*module_, "fetch", {{"method", "POST"}, {"url", server_->url("/echo")}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  struct Case {
    const char* operation;
    nlohmann::json args;
    const char* error;
  };
  // The first case aims at a request that exists and could be sent, so only the bytes can be the
  // reason for refusing it. An id that was not handed out gets the same sentence as a finished
  // one.
  const Case cases[] = {
      {"fetch_send", {{"rid", *rid}}, "This operation takes no bytes."},
      {"fetch_write_body", nlohmann::json::object(), "The HTTP operation needs the request id `rid`."},
      {"fetch_write_body", {{"rid", 999999}}, "The request was cancelled or has finished."},
  };
  for (const Case& c : cases) {
    auto answer = call_with_bytes(*module_, c.operation, c.args, "x");
    ASSERT_FALSE(answer.ok()) << c.operation;
    EXPECT_EQ(answer.error(), c.error) << c.operation;
  }
  // This succeeds only if the refused fetch_send above neither sent nor used up the request. The
  // piece that follows is then too late.
  ASSERT_TRUE(call(*module_, "fetch_send", {{"rid", *rid}}).ok());
  auto late = call_with_bytes(*module_, "fetch_write_body", {{"rid", *rid}}, "late");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "The request has already been sent.");
}

TEST_F(HttpFetch, HandsOnEventStreamChunksBeforeTheEnd) {
  auto head = open({{"url", server_->url("/events")}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(header(*head, "content-type"), "text/event-stream");
  // A single read, not read_to_end: the first event has to be handed on while the stream is still
  // open, and /release is asked for only after it has arrived.
  auto first = call(*module_, "fetch_read_body", {{"rid", (*head)["rid"]}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(decode_base64((*first)["data"]), "data: one\n\n");
  EXPECT_FALSE((*first)["end"]);

  auto release = open({{"url", server_->url("/release")}});
  ASSERT_TRUE(release.ok()) << release.error();
  auto rest = read_to_end((*head)["rid"]);
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(*rest, "data: two\n\n");
}

TEST_F(HttpFetch, CancelledRequestFailsItsReads) {
  for (const char* operation : {"fetch_cancel", "fetch_cancel_body"}) {
    auto head = open({{"url", server_->url("/endless")}});
    ASSERT_TRUE(head.ok()) << head.error();
    // One chunk is read first, so the cancel meets a body that is already being delivered. Both
    // operations must leave the id unusable for reading.
    ASSERT_TRUE(call(*module_, "fetch_read_body", {{"rid", (*head)["rid"]}}).ok());
    ASSERT_TRUE(call(*module_, operation, {{"rid", (*head)["rid"]}}).ok());
    EXPECT_FALSE(call(*module_, "fetch_read_body", {{"rid", (*head)["rid"]}}).ok()) << operation;
  }
}

TEST_F(HttpFetch, OverallTimeoutEndsTheBodyWithItsOwnSentence) {
  // The connect limit is far above the overall one, so only the overall limit can run out here.
  // The body does not end by itself, which leaves the error as the way out of read_to_end.
  auto head = open({{"url", server_->url("/endless")}, {"timeout", 1500}, {"connectTimeout", 30000}});
  ASSERT_TRUE(head.ok()) << head.error();
  auto body = read_to_end((*head)["rid"]);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "The request to 127.0.0.1 timed out.");
}

// A listener that never accepts, with its queue already full: a new connection is never set up.
class UnansweredListener {
 public:
  UnansweredListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname then reads it back for
    // the fillers and for port().
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // With a backlog of 0 Linux queues about one finished connection. Four fillers are more than
    // that, so a later connection gets no answer and stays pending.
    listen(listener_, 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      // Non-blocking, because a connect that finds the queue full would otherwise hold up the
      // constructor itself.
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~UnansweredListener() {
    // The fillers stay open as long as the object lives, so it must outlive the request under
    // test.
    for (int filler : fillers_) close(filler);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[4] = {-1, -1, -1, -1};
  int port_ = 0;
};

TEST_F(HttpFetch, ConnectTimeoutHasItsOwnSentence) {
  UnansweredListener listener;
  // Only connectTimeout is set, and the expected sentence differs from that of the overall
  // timeout, so the two limits cannot be confused.
  auto head = open({{"url", fmt::format("http://127.0.0.1:{}/", listener.port())}, {"connectTimeout", 500}});
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error(), "Connecting to 127.0.0.1 timed out.");
}

TEST_F(HttpFetch, FollowsARedirectWithinTheScope) {
  auto head = open({{"url", server_->url("/redirect-in")}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  // The head names the address that finally answered, not the one asked for.
  EXPECT_EQ((*head)["url"], server_->url("/hello"));
  EXPECT_EQ(read_to_end((*head)["rid"]).value(), "hello over tls");
}

TEST_F(HttpFetch, CredentialsFollowRedirectsOnlyWithinTheOrigin) {
  struct Case {
    const char* path;
    const char* authorization_seen;
  };
  // The same header is sent in both cases. Within the origin the redirect target sees it again; at
  // another origin the echo must come back empty.
  for (const Case& c : {Case{"/redirect-in", "Bearer secret"}, Case{"/redirect-other-origin", ""}}) {
    auto head = open({{"url", server_->url(c.path)}, {"headers", {{"Authorization", "Bearer secret"}}}});
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(header(*head, "x-echo-authorization"), c.authorization_seen) << c.path;
  }
}

TEST_F(HttpFetch, WithoutRedirectionsAnswersTheRedirectItself) {
  // With a limit of 0 the 302 is handed back as an ordinary answer, although its location lies
  // outside the scope. The next test follows the same redirect and is refused.
  auto head = open({{"url", server_->url("/redirect-out")}, {"maxRedirections", 0}});
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ((*head)["status"], 302);
  EXPECT_EQ(header(*head, "location"), "http://example.invalid/");
}

TEST_F(HttpFetch, RefusesARedirectOutOfTheScopeWithoutContactingIt) {
  auto head = open({{"url", server_->url("/redirect-out")}});
  ASSERT_FALSE(head.ok());
  // The scope's sentence, not a failed name lookup of example.invalid.
  EXPECT_EQ(head.error(), "The address http://example.invalid is not allowed.");
}

TEST_F(HttpFetch, RefusesHeadersThatWouldSplitTheRequest) {
  // Arrays are spelled out because braces around two strings would become an object. The cases
  // cover a line break in a value, a colon in a name and a line break in a name, in both accepted
  // forms. They fail in fetch already, so no id is given out.
  const nlohmann::json bad_headers[] = {
      nlohmann::json::array({nlohmann::json::array({"X-A", "one\r\nX-Injected: two"})}),
      nlohmann::json::array({nlohmann::json::array({"X-A:", "one"})}),
      nlohmann::json::object({{"X-A\nX-B", "one"}}),
  };
  for (const auto& headers : bad_headers) {
    auto rid = call(*module_, "fetch", {{"url", server_->url("/hello")}, {"headers", headers}});
    ASSERT_FALSE(rid.ok()) << headers.dump();
    EXPECT_EQ(rid.error(), "A request header has a name or value that cannot be sent.");
  }
}

TEST_F(HttpFetch, RefusesAnAddressOutOfTheScopeBeforeConnecting) {
  // In the second address "localhost:80" is user information and the host is example.invalid, so a
  // check that only looked at the start of the text would let it through.
  for (const char* url : {"http://example.invalid/", "http://localhost:80@example.invalid/", "file:///etc/passwd"}) {
    auto rid = call(*module_, "fetch", {{"url", url}});
    EXPECT_FALSE(rid.ok()) << url;
  }
}

TEST_F(HttpFetch, TlsFailureNamesTheHost) {
  // Made without the test authority. fetch still answers an id, since the certificate only matters
  // once fetch_send connects.
  auto untrusting = make_http_module(runtime_);
  auto rid = call(*untrusting, "fetch", {{"url", server_->url("/hello")}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto head = call(*untrusting, "fetch_send", {{"rid", *rid}});
  ASSERT_FALSE(head.ok());
  EXPECT_TRUE(head.error().starts_with("The secure connection to 127.0.0.1 failed")) << head.error();
}

}  // namespace
}  // namespace qb
