#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "background_notifications/connection.hpp"
#include "background_notifications/socket_io.hpp"

namespace qb {
namespace {

struct EndpointCase {
  const char* endpoint;
  const char* error;  // empty: accepted
};

TEST(ServiceEndpoint, IsAcceptedOnlyAsPlainHttpUrlWithoutQuery) {
  const EndpointCase cases[] = {
      {"http://127.0.0.1:5173", ""},
      {"https://service.example/base/", ""},
      {"HTTPS://service.example", "The service endpoint must be an HTTP(S) URL without credentials"},
      {"ftp://service.example", "The service endpoint must be an HTTP(S) URL without credentials"},
      {"http://user@service.example", "The service endpoint must be an HTTP(S) URL without credentials"},
      {"http://:secret@service.example", "The service endpoint must be an HTTP(S) URL without credentials"},
      {"http://user:secret@service.example", "The service endpoint must be an HTTP(S) URL without credentials"},
      {"http:///path-only", "The service endpoint must be an HTTP(S) URL without credentials"},
      {"http://service.example/?a=1", "The service endpoint must not include a query or fragment"},
      {"http://service.example/#top", "The service endpoint must not include a query or fragment"},
      {"http://service.example/?", "The service endpoint must not include a query or fragment"},
      {"not a url", "The service endpoint is invalid"},
      {"", "The service endpoint is invalid"},
      {"/api/v1", "The service endpoint is invalid"},
  };
  for (const auto& c : cases) {
    auto valid = validate_endpoint(c.endpoint);
    if (*c.error == '\0') {
      EXPECT_TRUE(valid.ok()) << c.endpoint << ": " << (valid ? "" : valid.error());
    } else {
      ASSERT_FALSE(valid.ok()) << c.endpoint;
      EXPECT_EQ(valid.error(), c.error) << c.endpoint;
    }
  }
}

struct AddressCase {
  const char* endpoint;
  const char* api_root;
  const char* ticket;
  const char* socket;
};

TEST(ServiceEndpoint, GivesApiRootTicketAndSocketAddresses) {
  const AddressCase cases[] = {
      {"http://127.0.0.1:5173", "/api/v1", "http://127.0.0.1:5173/api/v1/auth/websocket-ticket",
       "ws://127.0.0.1:5173/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"http://127.0.0.1:5173/", "/api/v1", "http://127.0.0.1:5173/api/v1/auth/websocket-ticket",
       "ws://127.0.0.1:5173/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"https://svc.example/api/v1/", "/api/v1", "https://svc.example/api/v1/auth/websocket-ticket",
       "wss://svc.example/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"https://svc.example/base/api/v1/", "/base/api/v1", "https://svc.example/base/api/v1/auth/websocket-ticket",
       "wss://svc.example/base/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"http://svc.example/x//", "/x/api/v1", "http://svc.example/x/api/v1/auth/websocket-ticket",
       "ws://svc.example/x/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"http://svc.example/x/api/v1", "/x/api/v1", "http://svc.example/x/api/v1/auth/websocket-ticket",
       "ws://svc.example/x/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"http://svc.example/x?q=1#f", "/x/api/v1", "http://svc.example/x/api/v1/auth/websocket-ticket",
       "ws://svc.example/x/api/v1/ws/events/?EIO=4&transport=websocket"},
      {"http://[::1]:8080", "/api/v1", "http://[::1]:8080/api/v1/auth/websocket-ticket",
       "ws://[::1]:8080/api/v1/ws/events/?EIO=4&transport=websocket"},
  };
  for (const auto& c : cases) {
    auto url = parse_endpoint(c.endpoint);
    ASSERT_TRUE(url.ok()) << c.endpoint;
    EXPECT_EQ(api_root_path(*url), c.api_root) << c.endpoint;
    auto ticket = ticket_url(c.endpoint);
    ASSERT_TRUE(ticket.ok()) << c.endpoint;
    EXPECT_EQ(*ticket, c.ticket);
    auto socket = event_socket_url(c.endpoint);
    ASSERT_TRUE(socket.ok()) << c.endpoint;
    EXPECT_EQ(socket->buffer(), c.socket);
  }
}

TEST(ServiceEndpoint, SocketAddressNeedsAWebScheme) {
  boost::urls::url other(*boost::urls::parse_uri("ftp://svc.example/api/v1"));
  auto socket = socket_url(other);
  ASSERT_FALSE(socket.ok());
  EXPECT_EQ(socket.error(), "The service endpoint has an unsupported protocol");
}

}  // namespace
}  // namespace qb
