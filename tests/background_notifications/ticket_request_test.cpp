/*
 * Runs the ticket client against a loopback service and checks which HTTP answers become a ticket
 * and which become an error. Each test scripts the answers of a ScriptedService, sends one
 * blocking request through request_ticket, then compares the result with the requests the service
 * recorded. The recorded requests matter as much as the result: they show how many attempts were
 * made, where they went and what credentials they carried.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "background_notifications/registry.hpp"
#include "background_notifications/ticket_request.hpp"
#include "support/scripted_service.hpp"

namespace qb {
namespace {

using test::ScriptedService;
using test::TicketAnswer;

// Makes the coroutine a blocking call: io.run() returns once the spawned request has no work left,
// so the locals that the lambda captures by reference outlive it.
Result<std::string> request_ticket(const std::string& endpoint) {
  boost::asio::io_context io;
  auto control = std::make_shared<ListenerControl>(io.get_executor());
  auto client = TicketClient::create();
  EXPECT_TRUE(client.ok());
  ServiceStreamContext context{"prof", endpoint, "tok", std::nullopt, std::string("")};
  // detached discards an exception thrown by the coroutine; this error then remains, so a request
  // that broke off cannot pass for an answer.
  Result<std::string> outcome = fail("not run");
  auto run = [&]() -> boost::asio::awaitable<void> {
    outcome = co_await client->request_stream_ticket(context, *control);
  };
  boost::asio::co_spawn(control->strand(), run, boost::asio::detached);
  io.run();
  return outcome;
}

struct AnswerCase {
  const char* name;
  TicketAnswer answer;
  const char* ticket;  // empty: the error below
  const char* error;
};

TEST(StreamTicket, AcceptsOnlyANonEmptyTicketFromASuccessfulAnswer) {
  const AnswerCase cases[] = {
      {"ticket", {200, R"({"ticket":"abc","other":1})"}, "abc", ""},
      {"created", {201, R"({"ticket":"abc"})"}, "abc", ""},
      {"empty ticket", {200, R"({"ticket":""})"}, "", "The service returned an invalid event-stream ticket"},
      {"number ticket", {200, R"({"ticket":5})"}, "", "The service returned an invalid event-stream ticket"},
      {"missing ticket", {200, R"({"tickets":"x"})"}, "", "The service returned an invalid event-stream ticket"},
      {"not JSON", {200, "ticket"}, "", "The service returned an invalid event-stream ticket"},
      {"unauthorized", {401, R"({"error":"no"})"}, "",
       "The service rejected the event-stream ticket request with HTTP status 401"},
      {"server error", {503, "{}"}, "", "The service rejected the event-stream ticket request with HTTP status 503"},
  };
  for (const auto& c : cases) {
    ScriptedService service({.ticket_answers = {c.answer}});
    auto ticket = request_ticket(service.endpoint());
    if (*c.ticket) {
      ASSERT_TRUE(ticket.ok()) << c.name << ": " << ticket.error();
      EXPECT_EQ(*ticket, c.ticket) << c.name;
    } else {
      ASSERT_FALSE(ticket.ok()) << c.name;
      EXPECT_EQ(ticket.error(), c.error) << c.name;
    }
    auto seen = service.ticket_requests();
    // One request per case, so a 401 or a 503 is reported at once and not retried.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].team, std::nullopt) << c.name;  // a blank team sends no header
  }
}

TEST(StreamTicket, FollowsRedirectsOnlyWithinTheSameOrigin) {
  ScriptedService elsewhere({});
  // The first redirect is a relative path and stays on this service; the second names the other
  // service's endpoint, which is another origin although both are local.
  ScriptedService service({.ticket_answers = {{307, "{}", "/api/v1/auth/websocket-ticket-2"},
                                              {302, "{}", elsewhere.endpoint() + "/steal"}}});
  auto ticket = request_ticket(service.endpoint());
  ASSERT_FALSE(ticket.ok());
  EXPECT_EQ(ticket.error(), "The service rejected the event-stream ticket request with HTTP status 302");
  auto seen = service.ticket_requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/api/v1/auth/websocket-ticket-2");
  EXPECT_EQ(seen[1].authorization, "Bearer tok");
  // No request arrived there, so the bearer token did not leave the first origin.
  EXPECT_TRUE(elsewhere.ticket_requests().empty());
}

TEST(StreamTicket, GivesUpAfterAFewSameOriginRedirects) {
  // The last scripted answer repeats, so each request is redirected again: the four requests
  // counted below are the first one and three followed redirects.
  ScriptedService service({.ticket_answers = {{308, "{}", "/again"}}});
  auto ticket = request_ticket(service.endpoint());
  ASSERT_FALSE(ticket.ok());
  EXPECT_EQ(ticket.error(), "The service rejected the event-stream ticket request with HTTP status 308");
  EXPECT_EQ(service.ticket_requests().size(), 4u);
}

}  // namespace
}  // namespace qb
