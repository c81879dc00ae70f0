// The generator's checks of a capability against the module manifests.

#include <gtest/gtest.h>

#include "permissions/permission_set.hpp"
#include "permissions/permission_tables_writer.hpp"

namespace qb::tools {
namespace {

// The cases never grant secret_thing, so the last test can look for it as an operation that must
// not appear among the grants.
constexpr const char* kManifest = R"({"module": "http", "operations": ["fetch", "fetch_send", "secret_thing"]})";

struct Case {
  const char* what;
  const char* capability;
  const char* error;  // empty when the capability is accepted
};

// Each refused capability breaks one rule and is otherwise well formed, so the check under test is
// the one that answers. The messages are compared in full, so a change of wording in
// permission_set.cpp has to be made here too.
const Case kCases[] = {
    {"a valid capability",
     R"({"windows": ["main"], "content": "local", "operations": {"http": ["fetch"]},
         "scopes": [{"module": "http", "operation": "fetch", "allow": ["https://*/*"]}]})",
     ""},
    {"an operation the module does not have",
     R"({"windows": ["main"], "content": "local", "operations": {"http": ["fetch_all"]}})",
     "The capability grants http.fetch_all, which the module does not have."},
    {"a module without a manifest",
     R"({"windows": ["main"], "content": "local", "operations": {"tray": ["new"]}})",
     "The capability grants the unknown module tray."},
    {"a scope of an operation that is not granted",
     R"({"windows": ["main"], "content": "local", "operations": {"http": ["fetch"]},
         "scopes": [{"module": "http", "operation": "fetch_send", "allow": ["https://*/*"]}]})",
     "The scope of http.fetch_send belongs to an operation that is not granted."},
    {"remote content", R"({"windows": ["main"], "content": "remote", "operations": {}})",
     "The capability must be limited to the application's own content (\"content\": \"local\")."},
    {"no window", R"({"windows": [], "content": "local", "operations": {}})", "The capability applies to no window."},
    {"a pattern without a scheme",
     R"({"windows": ["main"], "content": "local", "operations": {"http": ["fetch"]},
         "scopes": [{"module": "http", "operation": "fetch", "allow": ["example.com/*"]}]})",
     "The scope of http.fetch has the pattern example.com/* without a scheme."},
    {"an operation granted twice",
     R"({"windows": ["main"], "content": "local", "operations": {"http": ["fetch", "fetch"]}})",
     "The operations granted of http names fetch twice."},
};

// GoogleTest finds this function through the namespace of Case and prints the description;
// otherwise it would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Capability : public testing::TestWithParam<Case> {};

// Each case starts from a fresh set holding just the http manifest, so no grant carries over from
// one case to the next.
TEST_P(Capability, IsCheckedAgainstTheManifests) {
  const Case& c = GetParam();
  PermissionSet set;
  ASSERT_TRUE(add_manifest(set, kManifest).ok());
  auto added = add_capability(set, c.capability);
  if (std::string_view(c.error).empty()) {
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a success.
    EXPECT_TRUE(added.ok()) << c.what << ": " << added.error();
  } else {
    // This has to be an ASSERT: it ends the test before error() is read from a result that holds
    // none.
    ASSERT_FALSE(added.ok()) << c.what;
    EXPECT_EQ(added.error(), c.error);
  }
}

// Test names may not contain spaces, so the case's index serves as its name instead of the
// description: the first case ends in /0.
INSTANTIATE_TEST_SUITE_P(Cases, Capability, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

// The same text is added twice; the second call must fail on the module name alone, before its
// operations are looked at.
TEST(ModuleManifest, NamedTwiceIsRefused) {
  PermissionSet set;
  ASSERT_TRUE(add_manifest(set, kManifest).ok());
  auto again = add_manifest(set, kManifest);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "The module http has two manifests.");
}

TEST(GeneratedSource, GrantsOnlyTheListedOperations) {
  PermissionSet set;
  ASSERT_TRUE(add_manifest(set, kManifest).ok());
  ASSERT_TRUE(add_capability(set, R"({"windows": ["main"], "content": "local", "operations": {"http": ["fetch"]}})").ok());
  const std::string source = permission_tables_source(set);
  // The manifest table earlier in the source lists every operation, secret_thing included, so both
  // searches start at the grant table. There fetch must appear and secret_thing must not.
  const auto granted = source.find("kGranted[]");
  ASSERT_NE(granted, std::string::npos);
  EXPECT_NE(source.find("\"fetch\"", granted), std::string::npos);
  EXPECT_EQ(source.find("\"secret_thing\"", granted), std::string::npos);
}

}  // namespace
}  // namespace qb::tools
