/*
 * Checks how a release manifest is read and judged, when an update counts as available, and how
 * environment settings choose the feed address and certificate file. Manifest cases start from one
 * fixture file, change it in memory and send the text through reading, platform choice and
 * validation in that order. No download takes place, and the settings tests replace environment
 * variables for the length of a scope.
 */
#include "service_manager/runtime_manifest.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_manager/https_url.hpp"
#include "service_manager/service_updates.hpp"
#include "service_manager/update_origin.hpp"
#include "runtime_feed_support.hpp"

namespace qb {
namespace {

using nlohmann::json;
using testing_support::fs::path;

// Parsed anew on each call, so an edit made for one case cannot leak into the next.
json template_manifest() {
  return json::parse(testing_support::read_text(path(QB_RUNTIME_FIXTURES_DIR) / "manifest.json"));
}

// Returns a reference into the manifest, so edits change it directly. Indexing creates missing
// keys: calling this after the platform entry was erased would put a null entry back.
json& artifact_of(json& manifest) { return manifest["artifacts"]["x86_64-unknown-linux-gnu"]; }

// Reads, picks this platform's archive and checks it, as the update check does; the first
// sentence, or "" when all passes.
std::string first_problem(const std::string& text) {
  // The prefix keeps reading errors apart from the later checks, so a case also proves at which
  // stage its text was refused.
  auto manifest = parse_runtime_manifest(text);
  if (!manifest) return "reading: " + manifest.error();
  auto artifact = runtime_artifact_for_platform(*manifest, kRuntimePlatformKey);
  if (!artifact) return artifact.error();
  // This client version is the boundary for the minimum version cases: rc.83 itself still passes
  // and rc.84 does not.
  auto valid = validate_runtime_manifest(*manifest, *artifact, "0.0.1-rc.83");
  return valid ? "" : valid.error();
}

struct ManifestCase {
  const char* label;
  // A function and not a finished string, so the fixture is read and edited when the case runs,
  // under its own trace label.
  std::function<std::string()> text;
  std::string expected;  // "" for accepted; a "reading: " prefix for a reading error's start
};

// The result is compact and has its keys sorted, because plain json stores them that way. The
// cases that insert raw text rely on this layout.
std::string edited(const std::function<void(json&)>& edit) {
  json manifest = template_manifest();
  edit(manifest);
  return manifest.dump();
}

// Most cases spoil one thing in a manifest that otherwise passes, so the expected sentence names
// the check that must catch it. Type limits count as reading errors: 256 does not fit a u8 schema
// version, while 2 fits and is refused later as unsupported.
TEST(RuntimeManifest, ReadsStrictlyAndChecksInOrder) {
  const std::string credential_free = "Local service downloads must use a credential-free HTTPS URL.";
  const std::string format = "The local service runtime archive format is unsupported.";
  const std::string digest = "The local service runtime checksum must be a 64-character SHA-256 hex digest.";
  auto requires_client = [&](const std::string& version) {
    return "This local service runtime requires desktop client version " + version + " or newer.";
  };
  // The returned function holds its own copy of the version, as it runs long after this call has
  // ended. Its cases follow semantic version order: rc.5 is below rc.83 because the numbers are
  // compared as numbers, and 0.0.1 is above both because a release follows its prereleases.
  auto with_minimum = [](std::string version) {
    return [version] { return edited([&](json& m) { m["minimumClientVersion"] = version; }); };
  };
  const std::vector<ManifestCase> cases = {
      {"the template passes", [] { return edited([](json&) {}); }, ""},
      {"extra keys at the top and in an artifact are ignored",
       [] {
         // The edits add keys without touching known ones, which lets a feed carry new fields that
         // this reader skips.
         return edited([](json& m) {
           m["releaseNotes"] = {{"en", "faster"}};
           artifact_of(m)["signature"] = "abc";
         });
       },
       ""},
      {"a missing minimum client version is a reading error",
       [] { return edited([](json& m) { m.erase("minimumClientVersion"); }); },
       "reading: missing field `minimumClientVersion`"},
      {"a missing artifact key names it", [] { return edited([](json& m) { artifact_of(m).erase("sha256"); }); },
       "reading: missing field `sha256` in `artifacts.x86_64-unknown-linux-gnu`"},
      {"a key given twice is refused",
       [] {
         // A json object cannot hold a key twice, so the duplicate is put into the text. Position
         // 1 is just after the opening brace.
         std::string text = edited([](json&) {});
         return text.insert(1, R"("version":"9.9.9",)");
       },
       "reading: duplicate field `version`"},
      {"a key given twice inside an artifact is refused",
       [] {
         // Sorted keys put the aarch64 artifact first, so the extra size lands there and not in
         // this platform's entry. A duplicate is refused even in an artifact that would not be
         // used.
         std::string text = edited([](json&) {});
         const auto at = text.find(R"("url")");
         return text.insert(at, R"("size":1,)");
       },
       "reading: duplicate field `size`"},
      {"schema version 2 is a schema error", [] { return edited([](json& m) { m["schemaVersion"] = 2; }); },
       "Unsupported local service manifest schema version 2."},
      {"schema version 256 does not fit its type", [] { return edited([](json& m) { m["schemaVersion"] = 256; }); },
       "reading: invalid value: integer `256`, expected u8 at `schemaVersion`"},
      {"a negative size does not fit its type", [] { return edited([](json& m) { artifact_of(m)["size"] = -1; }); },
       "reading: invalid value: integer `-1`, expected u64 at `size` in `artifacts.x86_64-unknown-linux-gnu`"},
      {"a size given as text is the wrong type", [] { return edited([](json& m) { artifact_of(m)["size"] = "1024"; }); },
       "reading: invalid type: string, expected u64 at `size` in `artifacts.x86_64-unknown-linux-gnu`"},
      {"a version given as a number is the wrong type", [] { return edited([](json& m) { m["version"] = 1; }); },
       "reading: invalid type: integer `1`, expected a string at `version`"},
      {"not JSON at all", [] { return std::string("{\"schemaVersion\": 1,"); }, "reading: [json.exception.parse_error"},
      {"white space after the manifest is accepted", [] { return edited([](json&) {}) + "\n \t\r\n"; }, ""},
      {"text after the manifest is refused", [] { return edited([](json&) {}) + "\nqqqq"; },
       "reading: [json.exception.parse_error"},
      {"a second value after the manifest is refused", [] { return edited([](json&) {}) + "{}"; },
       "reading: [json.exception.parse_error"},
      {"a NUL byte and more after the manifest is refused",
       [] {
         // The NUL is built as a one-character string, because appending a literal that starts
         // with NUL would add nothing. The placeholder in the expected sentence is filled in by
         // the loop below.
         const std::string text = edited([](json&) {});
         return text + std::string(1, '\0') + "qqqq";
       },
       "reading: unexpected NUL byte at byte {size}; only white space may follow the JSON value"},
      {"a missing platform is reported before a bad schema",
       [] {
         // Both faults are present at once. Choosing the platform's artifact comes before
         // validation, so the missing platform is the one reported.
         return edited([](json& m) {
           m["schemaVersion"] = 7;
           m["artifacts"].erase("x86_64-unknown-linux-gnu");
         });
       },
       "No local service runtime is available for x86_64-unknown-linux-gnu."},
      {"the platform key matches case-sensitively",
       [] {
         // The entry is copied to the new key before the old one is erased; in the other order the
         // copy would be a fresh null.
         return edited([](json& m) {
           m["artifacts"]["X86_64-unknown-linux-gnu"] = artifact_of(m);
           m["artifacts"].erase("x86_64-unknown-linux-gnu");
         });
       },
       "No local service runtime is available for x86_64-unknown-linux-gnu."},
      {"an invalid runtime version", [] { return edited([](json& m) { m["version"] = "1.2"; }); },
       "The local service manifest contains an invalid runtime version."},
      {"tgz is refused", [] { return edited([](json& m) { artifact_of(m)["archiveFormat"] = "tgz"; }); }, format},
      {"TAR.GZ is refused", [] { return edited([](json& m) { artifact_of(m)["archiveFormat"] = "TAR.GZ"; }); }, format},
      {"size zero is refused", [] { return edited([](json& m) { artifact_of(m)["size"] = 0; }); },
       "The local service runtime size must be greater than zero."},
      {"an upper-case digest is accepted",
       [] { return edited([](json& m) { artifact_of(m)["sha256"] = std::string(64, 'A'); }); }, ""},
      {"a 63-character digest is refused",
       [] { return edited([](json& m) { artifact_of(m)["sha256"] = std::string(63, 'a'); }); }, digest},
      {"a digest with a non-hex character is refused",
       [] { return edited([](json& m) { artifact_of(m)["sha256"] = std::string(63, 'a') + "g"; }); }, digest},
      {"an http address is refused",
       [] { return edited([](json& m) { artifact_of(m)["url"] = "http://127.0.0.1/runtime.tar.gz"; }); },
       credential_free},
      {"an address with a user name is refused",
       [] { return edited([](json& m) { artifact_of(m)["url"] = "https://user@127.0.0.1/runtime.tar.gz"; }); },
       credential_free},
      {"an address with a password is refused",
       [] { return edited([](json& m) { artifact_of(m)["url"] = "https://:secret@127.0.0.1/runtime.tar.gz"; }); },
       credential_free},
      {"an address with a fragment is refused",
       [] { return edited([](json& m) { artifact_of(m)["url"] = "https://127.0.0.1/runtime.tar.gz#part"; }); },
       credential_free},
      {"an address with a query is accepted",
       [] { return edited([](json& m) { artifact_of(m)["url"] = "https://127.0.0.1/runtime.tar.gz?token=1"; }); }, ""},
      {"an address that is not a URL",
       [] { return edited([](json& m) { artifact_of(m)["url"] = "not a url"; }); },
       "The local service download URL is invalid"},
      {"minimum 0.0.1-rc.83 passes", with_minimum("0.0.1-rc.83"), ""},
      {"minimum 0.0.1-rc.5 passes", with_minimum("0.0.1-rc.5"), ""},
      {"minimum 0.0.0 passes", with_minimum("0.0.0"), ""},
      {"minimum 0.0.1 is refused", with_minimum("0.0.1"), requires_client("0.0.1")},
      {"minimum 0.0.1-rc.84 is refused", with_minimum("0.0.1-rc.84"), requires_client("0.0.1-rc.84")},
      {"an unreadable minimum is refused", with_minimum("latest"), requires_client("latest")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // Built once, so the NUL position used below belongs to the very text that was checked.
    const std::string text = test.text();
    const std::string problem = first_problem(text);
    std::string expected = test.expected;
    // The first NUL comes right after the JSON, so its zero-based position equals the length of
    // the manifest. The 6 is the length of the placeholder.
    if (const auto at = expected.find("{size}"); at != std::string::npos) {
      expected.replace(at, 6, std::to_string(text.find('\0')));
    }
    // Errors that begin with a bracket come from the JSON library and are compared by their start,
    // leaving its exact wording open. The other reading errors must match in full.
    if (test.expected.rfind("reading: [", 0) == 0) {
      EXPECT_EQ(problem.rfind(test.expected, 0), 0u) << problem;
    } else {
      EXPECT_EQ(problem, expected);
    }
  }
}

// Looks at the artifact of another platform on purpose: reading keeps the whole map, and choosing
// one entry is a separate step.
TEST(RuntimeManifest, ReadsEveryFieldOfTheManifestAndItsArtifacts) {
  auto manifest = parse_runtime_manifest(testing_support::read_text(path(QB_RUNTIME_FIXTURES_DIR) / "manifest.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->schema_version, 1);
  EXPECT_EQ(manifest->version, "1.2.0");
  EXPECT_EQ(manifest->minimum_client_version, "0.0.1-rc.5");
  ASSERT_EQ(manifest->artifacts.size(), 2u);
  const auto& arm = manifest->artifacts.at("aarch64-apple-darwin");
  EXPECT_EQ(arm.url, "https://127.0.0.1:9/files/runtime-arm.tar.gz");
  EXPECT_EQ(arm.size, 2048u);
  EXPECT_EQ(arm.sha256, "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
  EXPECT_EQ(arm.archive_format, "tar.gz");
}

struct AvailabilityCase {
  std::optional<std::string> installed;
  std::string latest;
  bool available;
};

// Version parts compare as numbers, so 1.2.9 to 1.10.0 is an update although text order says
// otherwise. An equal or lower version is not offered. An installed name that is no version, or
// nothing installed, cannot be ordered and so gets the offer.
TEST(RuntimeUpdateCheck, OffersOnlyAMoveToANewerOrUnorderedRuntime) {
  for (const auto& test : {
           AvailabilityCase{"1.2.3", "1.2.3", false},
           AvailabilityCase{"1.2.3-rc.9", "1.2.3", true},
           AvailabilityCase{"1.3.0", "1.2.9", false},
           AvailabilityCase{"1.2.3", "1.2.3-rc.9", false},
           AvailabilityCase{"1.2.9", "1.10.0", true},
           AvailabilityCase{"legacy-embedded", "1.0.0", true},
           AvailabilityCase{std::nullopt, "1.0.0", true},
       }) {
    SCOPED_TRACE(test.installed.value_or("<none>") + " -> " + test.latest);
    EXPECT_EQ(is_update_available(test.installed, test.latest), test.available);
  }
}

// Compares the dumped text, so a missing version must appear as null and not be left out. Plain
// json sorts its keys, which gives the order expected here.
TEST(RuntimeUpdateCheck, AnswersTheKeysInTheirOrderWithNullForNoVersion) {
  EXPECT_EQ(json(ServiceUpdateCheck{std::nullopt, "1.0.0", true}).dump(),
            R"({"currentVersion":null,"latestVersion":"1.0.0","updateAvailable":true})");
  EXPECT_EQ(json(ServiceUpdateCheck{"0.9.0", "1.0.0", true}).dump(),
            R"({"currentVersion":"0.9.0","latestVersion":"1.0.0","updateAvailable":true})");
}

struct OriginCase {
  std::optional<std::string> host;
  std::string feed;
};

// The second case ends its host with a slash, and the feed address must still have a single slash
// before the path.
TEST(UpdateOrigin, TheHostSettingReplacesTheBuiltInOrigin) {
  for (const auto& test : {
           OriginCase{"https://127.0.0.1:8443", "https://127.0.0.1:8443/updates/latest-runtime.json"},
           OriginCase{"https://feed.example.test/", "https://feed.example.test/updates/latest-runtime.json"},
       }) {
    // Declared inside the loop, so one case's setting ends before the next one begins.
    testing_support::ScopedEnvironment host("QUORBITAL_UPDATE_HOST", test.host);
    EXPECT_EQ(runtime_feed_url(), test.feed);
    EXPECT_TRUE(validate_https_url(runtime_feed_url()));
  }
  testing_support::ScopedEnvironment unset("QUORBITAL_UPDATE_HOST", std::nullopt);
  EXPECT_TRUE(validate_https_url(runtime_feed_url()));
  // The 28 characters are the length of the path being compared. The built-in host is not spelled
  // out, so changing it leaves this test alone.
  EXPECT_EQ(runtime_feed_url().substr(runtime_feed_url().size() - 28), "/updates/latest-runtime.json");
}

// The setting becomes a NAME=value entry for the download's environment. With the setting absent
// the list must be empty, so that curl is not handed an empty certificate path.
TEST(UpdateOrigin, TheCertificateSettingReachesCurlThroughItsOwnVariable) {
  {
    testing_support::ScopedEnvironment ca("QUORBITAL_UPDATE_CA_FILE", "/tmp/feed-ca.pem");
    EXPECT_EQ(update_download_environment(), std::vector<std::string>{"CURL_CA_BUNDLE=/tmp/feed-ca.pem"});
  }
  testing_support::ScopedEnvironment none("QUORBITAL_UPDATE_CA_FILE", std::nullopt);
  EXPECT_TRUE(update_download_environment().empty());
}

}  // namespace
}  // namespace qb
