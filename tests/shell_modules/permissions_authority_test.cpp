// The generated permission tables and the authority that reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/shell/permissions.hpp"

namespace qb {
namespace {

// Checks the permission tables and the authority that answers from them against the JSON files
// they should agree with. A table of cases asks whether a window may call an operation; the other
// tests read the capability file and the module manifests from the source tree and compare them
// with the tables as sets, so a missing or extra entry shows. The source root is three levels
// above this test's own path, so moving the test to another depth breaks the lookup.
const std::filesystem::path kSourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// A missing file reads as empty text, on which parse throws, so a wrong path fails the test
// instead of passing with nothing to compare.
nlohmann::json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

enum class Outcome { allowed, refused };

struct Case {
  // Used only for messages; the authority gets the next three fields.
  const char* what;
  const char* window;
  const char* module;
  const char* operation;
  Outcome outcome;
};

// Labels and names must match exactly: "main2" is not "main" and "HTTP" is not "http". Unknown
// operations and modules are refused just like known ones that are not granted.
constexpr Case kCases[] = {
    {"the log forward from the main window", "main", "log", "log", Outcome::allowed},
    {"the log forward from the live window", "live", "log", "log", Outcome::allowed},
    {"a window drag from the live window", "live", "window", "start_dragging", Outcome::allowed},
    {"closing the live window", "live", "window", "close", Outcome::refused},
    {"resizing the main window", "main", "window", "set_size", Outcome::refused},
    {"registering a global shortcut", "main", "global-shortcut", "register", Outcome::refused},
    {"unregistering every global shortcut", "live", "global-shortcut", "unregister_all", Outcome::refused},
    {"an HTTP fetch", "main", "http", "fetch", Outcome::allowed},
    {"an HTTP fetch from a window outside the capability", "second", "http", "fetch", Outcome::refused},
    {"an HTTP fetch from a window with a similar label", "main2", "http", "fetch", Outcome::refused},
    {"the save dialog", "main", "dialog", "save", Outcome::allowed},
    {"the open dialog", "main", "dialog", "open", Outcome::refused},
    {"a message dialog", "main", "dialog", "message", Outcome::refused},
    {"writing a file", "main", "fs", "write_file", Outcome::allowed},
    {"reading a directory", "main", "fs", "read_dir", Outcome::refused},
    {"removing a file", "main", "fs", "remove", Outcome::refused},
    {"opening a path with another application", "main", "opener", "open_path", Outcome::refused},
    {"revealing an item", "main", "opener", "reveal_item_in_dir", Outcome::allowed},
    {"restarting the program", "main", "process", "restart", Outcome::allowed},
    {"ending the program", "main", "process", "exit", Outcome::refused},
    {"an operation no module has", "main", "http", "fetch_everything", Outcome::refused},
    {"a module that does not exist", "main", "clipboard", "read_text", Outcome::refused},
    {"an event emitted to one window", "live", "event", "emit_to", Outcome::allowed},
    {"a module name differing in case", "main", "HTTP", "fetch", Outcome::refused},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Authorization : public testing::TestWithParam<Case> {};

TEST_P(Authorization, GrantsOnlyWhatTheCapabilityLists) {
  const Case& c = GetParam();
  auto answer = permission_authority().authorize(c.window, c.module, c.operation);
  if (c.outcome == Outcome::allowed) {
    EXPECT_TRUE(answer.ok()) << c.what << ": " << answer.error();
  } else {
    ASSERT_FALSE(answer.ok()) << c.what;
    // Closing the live window, for example, must answer "window.close is not allowed in window
    // live."
    EXPECT_EQ(answer.error(), fmt::format("{}.{} is not allowed in window {}.", c.module, c.operation, c.window));
  }
}

// Test names may not contain spaces, so the index is used and not the description. A case inserted
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(WindowByOperation, Authorization, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(PermissionTables, HoldExactlyTheGrantedOperationsOfTheCapability) {
  const auto capability = read_json(kSourceRoot / "config" / "capabilities.json");
  std::set<std::pair<std::string, std::string>> expected, generated;
  for (const auto& [module, operations] : capability["operations"].items()) {
    for (const auto& operation : operations) expected.emplace(module, operation.get<std::string>());
  }
  for (const auto& grant : permission_tables().granted) {
    // emplace reports false for a pair already present. The set would hide a grant listed twice,
    // so it is checked here.
    EXPECT_TRUE(generated.emplace(grant.module, grant.operation).second) << grant.module << "." << grant.operation;
  }
  // Equality works in both directions: a capability entry without a grant fails, and so does a
  // grant without an entry.
  EXPECT_EQ(generated, expected);
  EXPECT_EQ(std::set<std::string>(permission_tables().window_labels.begin(), permission_tables().window_labels.end()),
            (std::set<std::string>{"live", "main"}));
  EXPECT_TRUE(permission_tables().local_content_only);
}

TEST(PermissionTables, HoldEveryModuleManifest) {
  std::set<std::string> manifest_modules;
  for (const auto& entry : std::filesystem::directory_iterator(kSourceRoot / "src" / "platform" / "modules")) {
    const auto manifest_path = entry.path() / "operations.json";
    // A module folder without a manifest is skipped, and then the tables must not name it either.
    if (!std::filesystem::exists(manifest_path)) continue;
    const auto manifest = read_json(manifest_path);
    // The name comes from the manifest, not from the folder, since the two may differ.
    const std::string module = manifest["module"];
    manifest_modules.insert(module);
    for (const auto& operation : manifest["operations"]) {
      EXPECT_TRUE(permission_authority().module_has_operation(module, operation.get<std::string>()))
          << module << "." << operation;
    }
  }
  std::set<std::string> table_modules;
  for (const auto& manifest : permission_tables().manifests) table_modules.emplace(manifest.module);
  // The loop above proves that the listed operations are known; this comparison also catches a
  // module in the tables that no longer has a manifest.
  EXPECT_EQ(table_modules, manifest_modules);
}

TEST(PermissionTables, ScopeEveryFetchOperationAndTheUrlOpenerOnly) {
  const std::set<std::pair<std::string, std::string>> scoped_expected{
      {"http", "fetch"},           {"http", "fetch_cancel"}, {"http", "fetch_send"},
      {"http", "fetch_read_body"}, {"http", "fetch_cancel_body"}, {"http", "fetch_write_body"},
      {"opener", "open_url"}};
  std::set<std::pair<std::string, std::string>> scoped;
  for (const auto& grant : permission_tables().granted) {
    // A grant without a scope has a null pointer here, so only scoped operations are collected.
    if (grant.scope) scoped.emplace(grant.module, grant.operation);
  }
  EXPECT_EQ(scoped, scoped_expected);
  const UrlScope* fetch = permission_authority().scope_of("http", "fetch");
  // Stops the test before the pointer is used, since scope_of can answer null.
  ASSERT_NE(fetch, nullptr);
  // These counts follow the configured address patterns, so adding or removing one means changing
  // the number here.
  EXPECT_EQ(fetch->allow.size(), 3u);
  EXPECT_TRUE(fetch->deny.empty());
  const UrlScope* open = permission_authority().scope_of("opener", "open_url");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->allow.size(), 7u);
  auto granted = permission_authority().authorize("live", "http", "fetch_send");
  ASSERT_TRUE(granted.ok());
  // Pointers are compared, not contents: a grant must refer to the very scope object that scope_of
  // answers.
  EXPECT_EQ(granted->scope, permission_authority().scope_of("http", "fetch_send"));
}

TEST(NotAvailable, NamesTheModuleOperation) {
  // The same sentence form is expected from the application and notification modules for
  // operations they do not offer, so a change of wording affects those tests too.
  EXPECT_EQ(not_available_sentence("window", "start_dragging"), "window.start_dragging is not available on this platform.");
}

}  // namespace
}  // namespace qb
