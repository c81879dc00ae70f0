// What frames inside the application's pages may load, read from the application's own policy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/app_context.hpp"
#include "platform/shell/frame_sources.hpp"

namespace {

// The separators differ: a space follows the first semicolon, none follows the second, and the
// last directive ends in one too. Each lookup must still return bare sources, without spaces or
// semicolons.
TEST(FrameSources, ReadsTheSourcesOfOneDirective) {
  const std::string policy = "default-src 'self'; frame-src http://localhost:* blob:;img-src data:;";
  EXPECT_EQ(qb::policy_directive_sources(policy, "frame-src"),
            (std::vector<std::string>{"http://localhost:*", "blob:"}));
  EXPECT_EQ(qb::policy_directive_sources(policy, "img-src"), (std::vector<std::string>{"data:"}));
  // An absent directive gives an empty list; the sources of default-src, here 'self', are not put
  // in its place.
  EXPECT_TRUE(qb::policy_directive_sources(policy, "media-src").empty());
}

TEST(FrameSources, ASourceAdmitsItsSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* source;
    bool admitted;
  };
  for (const auto& c : {
           // A port of * takes 5176, 41000 and a URL that names no port, while a source with port
           // 5176 refuses 5177. The host is compared whole and without regard to case, so
           // LOCALHOST passes but localhost.evil.test does not, and a user name before the host is
           // refused too. A source such as https: is matched on the scheme alone.
           Case{"http://localhost:5176/api/v1/mcp-views/t", "http://localhost:*", true},
           Case{"http://LOCALHOST:41000/", "http://localhost:*", true},
           Case{"http://localhost/", "http://localhost:*", true},
           Case{"https://localhost:5176/", "http://localhost:*", false},
           Case{"http://localhost.evil.test:5176/", "http://localhost:*", false},
           Case{"http://user@localhost:5176/", "http://localhost:*", false},
           Case{"http://127.0.0.1:9/view", "http://127.0.0.1:*", true},
           Case{"http://10.0.0.1:9/view", "http://127.0.0.1:*", false},
           Case{"http://127.0.0.1:5177/", "http://127.0.0.1:5176", false},
           Case{"http://127.0.0.1:5176/a/b", "http://127.0.0.1:5176", true},
           Case{"https://views.example.test/x", "https:", true},
           Case{"HTTPS://views.example.test/x", "https:", true},
           Case{"http://views.example.test/x", "https:", false},
           Case{"blob:https://views.example.test/1f0c", "blob:", true},
           Case{"data:text/html,<p>", "blob:", false},
           Case{"file:///etc/passwd", "'self'", false},
           Case{"http://localhost:5176/", "'none'", false},
           Case{"http://localhost:5176/", "", false},
       }) {
    EXPECT_EQ(qb::frame_source_admits(c.url, c.source), c.admitted) << c.url << " under " << c.source;
  }
}

// Runs the matching on the policy that the application context carries, so a change to its
// frame-src list that drops or widens a source can fail here.
TEST(FrameSources, TheApplicationsFramesMayLoadLocalServicesAndSecureHostsOnly) {
  const auto sources =
      qb::policy_directive_sources(qb::build_app_context().config.content_security_policy, "frame-src");
  struct Case {
    const char* url;
    bool admitted;
  };
  // Plain http passes for the two local hosts on differing ports, but service.example.test passes
  // only with https.
  for (const auto& c : {
           Case{"http://127.0.0.1:43117/api/v1/mcp-views/ticket", true},
           Case{"http://localhost:8080/api/v1/mcp-views/ticket", true},
           Case{"https://service.example.test/api/v1/mcp-views/ticket", true},
           Case{"blob:quorbital://app/5f1e", true},
           Case{"http://service.example.test/api/v1/mcp-views/ticket", false},
           Case{"file:///home/user/view.html", false},
           Case{"data:text/html,<script>1</script>", false},
           Case{"ftp://127.0.0.1/view", false},
       }) {
    EXPECT_EQ(qb::frame_sources_admit(c.url, sources), c.admitted) << c.url;
  }
}

}  // namespace
