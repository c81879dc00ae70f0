/*
 * Runs single stream attempts against a scripted local service and checks what goes over the wire
 * and how each attempt ends. A test supplies a script for the server side of the socket, and
 * attempt() then drives the client coroutine on a private io_context until it finishes. The client
 * first fetches a ticket over HTTP and then opens the socket, so a failure can be placed before,
 * during or after the handshake. The TLS tests add two sets of certificates, of which the client
 * is told to trust one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "background_notifications/registry.hpp"
#include "background_notifications/socket_io.hpp"
#include "background_notifications/stream_attempt.hpp"
#include "support/http_test_authority.hpp"
#include "support/scripted_service.hpp"

namespace qb {
namespace {

using test::ScriptedService;
using test::ScriptedSocket;

// Filled in by the callbacks while the io_context runs. The connect callback is counted rather
// than flagged, so a test can tell one call from several.
struct Outcome {
  StreamEnd end;
  int connected = 0;
  std::vector<nlohmann::json> events;
};

// Runs one attempt against `endpoint` on a private io_context until it ends.
Outcome attempt(const std::string& endpoint, std::optional<std::string> team = std::nullopt,
                std::optional<std::string> resume_id = std::nullopt) {
  boost::asio::io_context io;
  auto control = std::make_shared<ListenerControl>(io.get_executor());
  auto client = TicketClient::create();
  EXPECT_TRUE(client.ok());
  // The leading space in the token is deliberate test data: it must reach the authorization header
  // unchanged.
  ServiceStreamContext context{"prof", endpoint, " secret-token", std::nullopt, std::move(team)};
  Outcome outcome;
  StreamSteps steps{[&] { ++outcome.connected; }, [&](const nlohmann::json& event) { outcome.events.push_back(event); }};
  // The coroutine works with locals of this function. That holds because io.run() returns only
  // when no work is left, so they all outlive it.
  boost::asio::co_spawn(control->strand(), connect_and_listen(*client, context, resume_id, steps, *control),
                        [&](std::exception_ptr failure, StreamEnd end) {
                          // Failures have to arrive as a StreamEnd value, so an exception leaving
                          // the coroutine is itself a test failure.
                          EXPECT_FALSE(failure);
                          outcome.end = std::move(end);
                        });
  io.run();
  return outcome;
}

// The server's half of the handshake. Waiting for the connect packet before sending "40" keeps the
// acknowledgement from overtaking it, and makes that packet the first entry in received_frames().
void open_and_acknowledge(ScriptedSocket& socket, const std::string& open = R"(0{"sid":"x"})") {
  socket.send(open);
  socket.receive();  // connect packet
  socket.send("40");
}

// The team must travel in the ticket request and the resume ID in the connect packet, so each is
// checked in its own place.
TEST(StreamAttempt, SendsTicketRequestAndConnectPacketThenHandsOverEvents) {
  ScriptedService service({.script = [](ScriptedSocket& socket) {
    open_and_acknowledge(socket);
    socket.send(R"(42["sse:event",{"id":"e1","type":"agent-status"}])");
    // Neither this "3" nor the event named "other" may reach the event callback, which leaves e1
    // and e2 as the only two events.
    socket.send("3");
    socket.send(R"(42["other",{}])");
    socket.send(R"(42["sse:event",{"id":"e2"}])");
    socket.send("41");
  }});
  auto outcome = attempt(service.endpoint(), std::string("team-1"), std::string("e0"));
  EXPECT_EQ(outcome.end.kind, StreamEnd::Kind::ended);
  EXPECT_EQ(outcome.end.error, "The service ended the connection");
  EXPECT_EQ(outcome.connected, 1);
  ASSERT_EQ(outcome.events.size(), 2u);
  EXPECT_EQ(outcome.events[0]["id"], "e1");
  EXPECT_EQ(outcome.events[1]["id"], "e2");

  auto tickets = service.ticket_requests();
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].target, "/api/v1/auth/websocket-ticket");
  // Two spaces: one follows "Bearer", the other belongs to the token.
  EXPECT_EQ(tickets[0].authorization, "Bearer  secret-token");
  EXPECT_EQ(tickets[0].team, "team-1");
  EXPECT_EQ(tickets[0].body, "{}");
  auto frames = service.received_frames();
  ASSERT_EQ(frames.size(), 1u);
  // "tk-1" is what the service issues for its first ticket request, so this also proves that the
  // fetched ticket is the one presented.
  EXPECT_EQ(frames[0], connect_packet("tk-1", std::string("e0")));
}

// Pings arrive before the acknowledgement, after it, and with extra text ("2probe"), and each gets
// a bare "3". With the connect packet that makes four frames.
TEST(StreamAttempt, AnswersEveryPingWithThree) {
  ScriptedService service({.script = [](ScriptedSocket& socket) {
    socket.send("0{}");
    socket.receive();
    socket.send("2");
    socket.receive();
    socket.send("40");
    socket.send("2");
    socket.receive();
    // This is a WebSocket control frame, unlike the "2" text messages. Its pong is handled below
    // the message level and so adds nothing to the recorded frames.
    socket.send_ping();
    socket.send("2probe");
    socket.receive();
    socket.send("1");
  }});
  auto outcome = attempt(service.endpoint());
  EXPECT_EQ(outcome.end.error, "The service ended the connection");
  auto frames = service.received_frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1], "3");
  EXPECT_EQ(frames[2], "3");
  EXPECT_EQ(frames[3], "3");
  EXPECT_TRUE(service.ticket_requests()[0].team == std::nullopt);
}

// The script runs only when upgrade_status is 101. With another status the service answers the
// upgrade with plain HTTP, so the script may be null.
struct FailureCase {
  const char* name;
  ScriptedService::Script script;
  int upgrade_status;
  StreamEnd::Kind kind;
  const char* error;
};

// The "40" acknowledgement divides the kinds: what goes wrong before it is failed_to_connect, what
// stops the stream after it is ended.
TEST(StreamAttempt, EndsWithTheSentenceOfEachFailure) {
  const FailureCase cases[] = {
      {"refused with status",
       [](ScriptedSocket& s) {
         s.send("0{}");
         s.receive();
         // The message and status from the packet are carried into the sentence. The bare "44" in
         // the next case falls back to "Connection refused" and None.
         s.send(R"(44{"message":"bad","data":{"status":401}})");
       },
       101, StreamEnd::Kind::failed_to_connect, "the service refused the connection (bad, status Some(401))"},
      {"refused without details",
       [](ScriptedSocket& s) {
         s.send("0{}");
         s.receive();
         s.send("44");
       },
       101, StreamEnd::Kind::failed_to_connect, "the service refused the connection (Connection refused, status None)"},
      {"close before the open packet", [](ScriptedSocket& s) { s.send("1"); }, 101, StreamEnd::Kind::failed_to_connect,
       "The service closed the connection during the handshake"},
      {"close before the acknowledgement",
       [](ScriptedSocket& s) {
         s.send("0{}");
         s.receive();
         s.send("41");
       },
       101, StreamEnd::Kind::failed_to_connect, "The service closed the connection during the handshake"},
      {"socket closed before acknowledgement",
       [](ScriptedSocket& s) {
         // The script returns without a closing packet, so the client sees the connection itself
         // go away and reports a different sentence from the "41" case.
         s.send("0{}");
         s.receive();
       },
       101, StreamEnd::Kind::failed_to_connect, "The service event stream closed"},
      {"upgrade answered 403", nullptr, 403, StreamEnd::Kind::failed_to_connect, "HTTP upgrade rejected with status 403"},
      {"refusal after acknowledgement is skipped",
       [](ScriptedSocket& s) {
         open_and_acknowledge(s);
         // Once acknowledged, a refusal packet is passed over, and the following "1" is what ends
         // the stream.
         s.send(R"(44{"message":"late"})");
         s.send("1");
       },
       101, StreamEnd::Kind::ended, "The service ended the connection"},
      {"silent stream with short pings",
       [](ScriptedSocket& s) {
         // The allowed silence is the interval plus the timeout: 1000 ms + 1000 ms gives the 2s in
         // the message. The receive() below keeps the server from closing first.
         open_and_acknowledge(s, R"(0{"pingInterval":1000,"pingTimeout":1000})");
         s.receive();
       },
       101, StreamEnd::Kind::ended, "no message for 2s"},
  };
  for (const auto& c : cases) {
    ScriptedService service({.script = c.script, .upgrade_status = c.upgrade_status});
    auto outcome = attempt(service.endpoint());
    EXPECT_EQ(outcome.end.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.end.error, c.error) << c.name;
  }
}

// Relies on nothing listening on port 1 of the loopback address. The attempt then fails at the
// ticket request, before a socket is tried.
TEST(StreamAttempt, RefusedConnectionIsANetworkError) {
  auto outcome = attempt("http://127.0.0.1:1");
  EXPECT_EQ(outcome.end.kind, StreamEnd::Kind::failed_to_connect);
  EXPECT_EQ(outcome.end.error, "Unable to connect to the service event-stream ticket endpoint");
}

class TlsStreamAttempt : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes running side by side out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("qb-stream-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "trusted");
    std::filesystem::create_directories(folder_ / "untrusted");
    // Only this set's authority goes into the environment variable below, which is set before a
    // test calls attempt().
    trusted_ = test::make_test_certificates(folder_ / "trusted");
    untrusted_ = test::make_test_certificates(folder_ / "untrusted");
    ::setenv("QUORBITAL_EXTRA_CA_FILE", trusted_.ca_certificate.c_str(), 1);
  }
  // The variable has to go along with the folder, or later tests in this process would be pointed
  // at a deleted file.
  void TearDown() override {
    ::unsetenv("QUORBITAL_EXTRA_CA_FILE");
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  test::TestCertificates trusted_, untrusted_;
};

// A single TLS context serves both connections, the ticket request and the socket, because the
// service repeats its last one.
TEST_F(TlsStreamAttempt, SpeaksOverVerifiedTls) {
  ScriptedService service({.script = [](ScriptedSocket& s) {
                             open_and_acknowledge(s);
                             s.send("1");
                           },
                           .tls = {ScriptedService::tls_context(trusted_.server_certificate, trusted_.server_key)}});
  auto outcome = attempt(service.endpoint());
  EXPECT_EQ(outcome.connected, 1);
  EXPECT_EQ(outcome.end.error, "The service ended the connection");
}

// The first connection gets the trusted certificate and the second the untrusted one. The ticket
// is therefore issued, and the failure must come from the socket's own handshake.
TEST_F(TlsStreamAttempt, UntrustedSocketCertificateFailsTheHandshake) {
  ScriptedService service({.script = nullptr,
                           .tls = {ScriptedService::tls_context(trusted_.server_certificate, trusted_.server_key),
                                   ScriptedService::tls_context(untrusted_.server_certificate, untrusted_.server_key)}});
  auto outcome = attempt(service.endpoint());
  EXPECT_EQ(outcome.end.kind, StreamEnd::Kind::failed_to_connect);
  EXPECT_EQ(outcome.end.error, "TLS handshake failed");
}

// The handshake fails before HTTP is spoken, so an empty request list shows that the authorization
// header was never received.
TEST_F(TlsStreamAttempt, UntrustedTicketEndpointSendsNoToken) {
  ScriptedService service({.script = nullptr,
                           .tls = {ScriptedService::tls_context(untrusted_.server_certificate, untrusted_.server_key)}});
  auto outcome = attempt(service.endpoint());
  EXPECT_EQ(outcome.end.error, "Unable to connect to the service event-stream ticket endpoint");
  EXPECT_TRUE(service.ticket_requests().empty());
}

}  // namespace
}  // namespace qb
