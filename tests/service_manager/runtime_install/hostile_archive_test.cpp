// Archives and transfers that try to escape, smuggle in links or devices, lie about their size
// or digest, or are broken: each must fail with its own sentence and leave nothing behind.

#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_feed_support.hpp"
#include "supervised_service.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ArchiveEntry;
using testing_support::LoopbackFeed;
using testing_support::read_text;
using testing_support::ScopedEnvironment;

// A directory that does not exist sets `error` and yields an empty set instead of throwing, so a
// snapshot can be taken before the folder is there.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) names.insert(entry.path().filename().string());
  return names;
}

// Lists paths relative to `directory`, at any depth, so two snapshots compare equal only if the
// same names exist at the same places. Contents are not compared.
std::set<std::string> tree_of(const fs::path& directory) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
    names.insert(fs::relative(entry.path(), directory).string());
  }
  return names;
}

// Uses `lstat`, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits: a file left at 04755 would show as 04755 and fail a check for 0755.
unsigned mode_of(const fs::path& path) {
  // Zeroed first, so a path that cannot be read gives mode 0, which matches none of the modes
  // expected below.
  struct stat metadata {};
  ::lstat(path.c_str(), &metadata);
  return metadata.st_mode & 07777;
}

// What one row serves: the archive bytes, and how the manifest describes and addresses them.
struct Served {
  // The manifest's size and digest are computed from these bytes, so they agree with the archive
  // unless `describe` changes them.
  std::string archive;
  // Runs after the manifest is filled in and edits its artifact in place. The default leaves it
  // truthful, so such a row is judged on the archive alone.
  std::function<void(json& artifact, const LoopbackFeed& feed)> describe = [](json&, const LoopbackFeed&) {};
};

// One row of the table below. `serve` receives the bytes of a runnable service program, and the
// remaining fields say how the outcome is judged.
struct HostileCase {
  const char* label;
  std::function<Served(const std::string& executable)> serve;
  std::string expected;  // the whole sentence, or its start when `prefix_only`
  bool prefix_only = false;
  // Doubles as the switch between the two outcomes: empty means the row must be refused and is
  // offered as 1.2.0, otherwise it is offered under this version and must install.
  std::string accepted_version = {};  // set for rows that must install
  // Runs before the snapshots are taken, so what it creates counts as state that must survive. One
  // row uses it to leave an empty versions/1.2.0 directory in place.
  std::function<void(const fs::path& data_dir)> arrange = [](const fs::path&) {};
};

// Adds a feed and a canary directory to the supervised service fixture. The canary lies outside
// the service-runtime folder, so a write that escapes the installation shows up there.
class HostileArchive : public testing_support::SupervisedService {
 protected:
  HostileArchive() {
    fs::create_directories(canary_dir());
    // Known content, so that overwriting the file is noticed as well as adding one beside it.
    testing_support::write_text(canary_dir() / "keep", "canary");
  }

  fs::path canary_dir() const { return root_.path() / "canary"; }

  // The service-runtime folder is as it was, the previous runtime still current, nothing started.
  void expect_refused_without_trace(const Result<ServiceStatus>& outcome, const std::string& expected,
                                    const std::set<std::string>& runtime_before) const {
    // A fatal assertion here leaves only this helper, not the calling test, but it does keep
    // `error()` from being read on a successful outcome.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), expected);
    EXPECT_EQ(names_in(manager_.service_runtime_dir()), runtime_before);
    EXPECT_EQ(read_text(manager_.runtime_pointer_path()), "1.0.0");
    EXPECT_EQ(supervised_pid(), std::nullopt);
  }

  // Must stay ahead of the two environment settings: members are initialised in declaration order,
  // and both read the address and certificate path from the running feed.
  LoopbackFeed feed_;
  ScopedEnvironment host_{"QUORBITAL_UPDATE_HOST", feed_.origin()};
  ScopedEnvironment ca_{"QUORBITAL_UPDATE_CA_FILE", feed_.ca_file().string()};
};

// Leaves `describe` at its default, so the manifest tells the truth about the archive.
Served archive_of(std::vector<ArchiveEntry> entries) { return Served{testing_support::tar_gz(entries)}; }

// Runs all rows against one fixture, so state carries over from row to row. The row that leaves a
// 1.2.0 directory behind is therefore the last refused one, and the rows that install come after
// it under versions of their own.
TEST_F(HostileArchive, RefusesEachHostileArchiveOrTransferAndLeavesNothingBehind) {
  ASSERT_TRUE(feed_.ready());
  // Names the real canary directory through parent steps, so an extraction that followed them
  // could hit a place the test watches.
  const std::string climb_to_canary = "../../../../canary/";
  // Longer than the 100 bytes a tar header has for a name, so the entry needs GNU long-name
  // records. This checks that the path rules also see names that arrive that way.
  const std::string long_part(150, 'd');
  const std::string unsafe = "Unable to safely install the local service runtime: Runtime archive contains an unsafe path";
  const std::string unsupported =
      "Unable to safely install the local service runtime: Runtime archive contains an unsupported link or file type";
  const std::string missing =
      "Unable to safely install the local service runtime: Runtime archive does not contain the expected service "
      "executable";
  // Puts a valid executable first, so the archive lacks nothing an installation needs and the
  // added entry is the only reason to refuse it. It also gives the hard link row an earlier entry
  // to point at.
  auto with_executable = [](const std::string& executable, std::vector<ArchiveEntry> entries) {
    entries.insert(entries.begin(), ArchiveEntry::file("quorbital", executable, 0755));
    return archive_of(std::move(entries));
  };

  // The lambdas that capture by reference use the locals above, so the table must not outlive this
  // test. Where `x` appears it is the service program's bytes.
  const std::vector<HostileCase> cases = {
      {"a parent entry", [&](auto& x) { return with_executable(x, {ArchiveEntry::file("../x", "out")}); }, unsafe},
      {"an entry climbing to the canary",
       [&](auto& x) { return with_executable(x, {ArchiveEntry::file(climb_to_canary + "x", "out")}); }, unsafe},
      {"a climb after a name", [&](auto& x) { return with_executable(x, {ArchiveEntry::file("a/../../x", "out")}); },
       unsafe},
      {"an absolute entry", [&](auto& x) { return with_executable(x, {ArchiveEntry::file("/etc/x", "out")}); }, unsafe},
      {"a long climbing name",
       [&](auto& x) { return with_executable(x, {ArchiveEntry::file(long_part + "/../../" + climb_to_canary + "x", "o")}); },
       unsafe},
      {"a long absolute name",
       [&](auto& x) { return with_executable(x, {ArchiveEntry::file((canary_dir() / long_part).string(), "o")}); },
       unsafe},
      {"a symbolic link, then a file through it",
       [&](auto& x) {
         // The order matters: if the link were created first, writing lib/x would go through it
         // and land in the canary directory.
         return with_executable(
             x, {ArchiveEntry::symlink("lib", canary_dir().string()), ArchiveEntry::file("lib/x", "through the link")});
       },
       unsupported},
      {"a symbolic link to /tmp",
       [&](auto& x) { return with_executable(x, {ArchiveEntry::symlink("lib", "/tmp"), ArchiveEntry::file("lib/x", "x")}); },
       unsupported},
      {"a hard link", [&](auto& x) { return with_executable(x, {ArchiveEntry::hardlink("copy", "quorbital")}); },
       unsupported},
      {"a hard link to a file outside",
       [&](auto& x) { return with_executable(x, {ArchiveEntry::hardlink("keep", (canary_dir() / "keep").string())}); },
       unsupported},
      {"a FIFO", [&](auto& x) { return with_executable(x, {ArchiveEntry::fifo("pipe")}); }, unsupported},
      {"the executable only under bin",
       [](auto& x) { return archive_of({ArchiveEntry::directory("bin"), ArchiveEntry::file("bin/quorbital", x, 0755)}); },
       missing},
      {"the executable as a directory",
       [](auto&) { return archive_of({ArchiveEntry::directory("quorbital"), ArchiveEntry::file("quorbital/run", "x")}); },
       missing},
      {"an empty archive", [](auto&) { return archive_of({}); }, missing},
      {"one byte over the size",
       [](auto& x) {
         // The compressed size is known only at run time, so the expected sentence holds
         // placeholders that the loop fills in. `size` is captured by value because `served` is
         // returned from the lambda.
         Served served = archive_of({ArchiveEntry::file("quorbital", x, 0755)});
         const auto size = served.archive.size();
         served.describe = [size](json& artifact, const LoopbackFeed&) { artifact["size"] = size - 1; };
         return served;
       },
       "Local service runtime size does not match the release manifest (expected {size-1}, received {size})."},
      {"an endless body",
       [](auto&) {
         // These bytes are stored and hashed but not downloaded, because `describe` points the
         // address at a route that keeps sending.
         Served served{"unused"};
         served.describe = [](json& artifact, const LoopbackFeed& feed) {
           artifact["url"] = feed.url("/control/endless");
           artifact["size"] = 100000;
         };
         return served;
       },
       "Local service runtime size does not match the release manifest (expected 100000, received ", true},
      {"a truncated body",
       [](auto& x) {
         // Size and digest still describe the whole archive while the address gives a shortened
         // transfer. Curl's exit code 18 means a partial file, so the download itself fails before
         // there is anything to compare.
         Served served = archive_of({ArchiveEntry::file("quorbital", x, 0755)});
         served.describe = [](json& artifact, const LoopbackFeed& feed) {
           artifact["url"] = feed.url("/control/truncated/runtime.tar.gz");
         };
         return served;
       },
       "Unable to download local service runtime 1.2.0: HTTPS download failed: curl: (18)", true},
      {"one wrong digest digit",
       [](auto& x) {
         // The replaced digit differs from the old one whatever it was: '0' becomes '1' and
         // anything else becomes '0'. The digest remains 64 hex digits, so the comparison has to
         // catch it and not a format check.
         Served served = archive_of({ArchiveEntry::file("quorbital", x, 0755)});
         served.describe = [](json& artifact, const LoopbackFeed&) {
           std::string digest = artifact["sha256"];
           digest[10] = digest[10] == '0' ? '1' : '0';
           artifact["sha256"] = digest;
         };
         return served;
       },
       "Local service runtime integrity verification failed: SHA-256 checksum does not match the release manifest"},
      {"right size and digest, not gzip", [](auto&) { return Served{std::string(4096, 'z')}; },
       "Unable to safely install the local service runtime: ", true},
      {"a plain tar with the right size and digest",
       [](auto& x) { return Served{testing_support::tar({ArchiveEntry::file("quorbital", x, 0755)})}; },
       "Unable to safely install the local service runtime: Runtime archive is not a gzip-compressed tar stream"},
      {"a tar compressed twice",
       [](auto& x) {
         // Removing the outer gzip layer yields another gzip stream where a tar header is
         // expected.
         return Served{testing_support::gzip(testing_support::tar_gz({ArchiveEntry::file("quorbital", x, 0755)}))};
       },
       "Unable to safely install the local service runtime: Runtime archive is not a gzip-compressed tar stream"},
      {"a damaged second header",
       [](auto& x) {
         // For a program of 1000 bytes the offset is 512 + (1000 + 511) / 512 * 512 = 1536, the
         // first byte of the second header. Flipping its lowest bit turns the name "x" into "y",
         // and the header checksum no longer matches.
         std::string plain = testing_support::tar({ArchiveEntry::file("quorbital", x, 0755), ArchiveEntry::file("x", "y")});
         // The second header follows the executable's header and its content, in 512-byte blocks.
         plain[512 + (x.size() + 511) / 512 * 512] ^= 0x01;
         return Served{testing_support::gzip(plain)};
       },
       "Unable to safely install the local service runtime: Damaged tar archive"},
      {"a tar cut short",
       [](auto& x) {
         // Cut before the loop builds the manifest, so size and digest match the shortened bytes.
         // The archive passes both checks and has to fail while it is being unpacked.
         Served served = archive_of({ArchiveEntry::file("quorbital", x, 0755)});
         served.archive.resize(served.archive.size() / 2);
         return served;
       },
       "Unable to safely install the local service runtime: ", true},
      {"a version directory without its executable",
       [](auto& x) { return archive_of({ArchiveEntry::file("quorbital", x, 0755)}); },
       "Unable to safely install the local service runtime: Existing runtime version 1.2.0 is incomplete", false, "",
       [](const fs::path& data_dir) { fs::create_directories(data_dir / "service-runtime" / "versions" / "1.2.0"); }},
      {"a leading dot part before the executable",
       [](auto& x) {
         // The stored modes are deliberately not the installed ones: the executable goes from 0700
         // to 0755 and lib/tool from 0755 to 0644.
         return archive_of({ArchiveEntry::directory("./"), ArchiveEntry::file("./quorbital", x, 0700),
                            ArchiveEntry::directory("./lib"), ArchiveEntry::file("./lib/tool", "#!/bin/sh\n", 0755)});
       },
       "", false, "2.0.0"},
      {"a file stored setuid",
       [](auto& x) {
         // The setuid bit must not survive installation. No directory entry exists for lib here,
         // so the installer has to create that directory itself, with mode 0755.
         return archive_of({ArchiveEntry::file("quorbital", x, 04755), ArchiveEntry::file("lib/helper", "h", 04755)});
       },
       "", false, "2.1.0"},
  };

  const std::string executable = read_text(QB_STAND_IN_SERVICE);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // Comes before the snapshots below, otherwise the row's own preparation would look like
    // something the installation left behind.
    test.arrange(data_dir());
    const auto versions_before = names_in(manager_.runtime_versions_dir());
    const auto pointer_before = read_text(manager_.runtime_pointer_path());
    const auto canary_before = tree_of(canary_dir());

    Served served = test.serve(executable);
    // Refused rows all offer 1.2.0.
    const std::string version = test.accepted_version.empty() ? "1.2.0" : test.accepted_version;
    // Each row overwrites the same file name in the feed. `served.archive` supplies both the bytes
    // served and the size and digest, before `describe` gets to alter them.
    json manifest = testing_support::manifest_for(version, feed_.serve_file("runtime.tar.gz", served.archive), served.archive);
    served.describe(manifest["artifacts"]["x86_64-unknown-linux-gnu"], feed_);
    feed_.serve_manifest(manifest);

    std::vector<std::string> messages;
    auto outcome = manager_.install_or_update_with_progress(
        [&](const ServiceInstallProgress& step) { messages.push_back(step.message); });

    // Checked for installed rows as well, since a successful installation must not write outside
    // its folder either.
    EXPECT_EQ(tree_of(canary_dir()), canary_before);
    EXPECT_EQ(read_text(canary_dir() / "keep"), "canary");
    // `rfind` with position 0 can match only at the start, so a result of 0 means the name begins
    // with that prefix. Neither a staging directory nor a downloaded manifest may remain, whatever
    // the outcome.
    for (const auto& name : names_in(manager_.service_runtime_dir())) {
      EXPECT_NE(name.rfind(".install-", 0), 0u) << name;
      EXPECT_NE(name.rfind("manifest-", 0), 0u) << name;
    }
    if (!test.accepted_version.empty()) {
      // Ends the whole test on failure, because the checks below need an installed version.
      ASSERT_TRUE(outcome) << outcome.error();
      const fs::path installed = manager_.runtime_versions_dir() / version;
      EXPECT_EQ(mode_of(installed / "quorbital"), 0755u);
      EXPECT_EQ(mode_of(installed / "lib"), 0755u);
      // Only the top-level executable keeps its execute bits; regular files below lib come out as
      // 0644 whatever the archive said.
      for (const auto& entry : fs::recursive_directory_iterator(installed / "lib")) {
        if (entry.is_regular_file()) {
          EXPECT_EQ(mode_of(entry.path()), 0644u) << entry.path();
        }
      }
      EXPECT_EQ(read_text(manager_.runtime_pointer_path()), version);
      EXPECT_EQ(messages.back(), "Installation complete");
      continue;
    }
    // Records the failure and moves on, so one archive wrongly installed does not hide the results
    // of the remaining rows.
    if (outcome) {
      ADD_FAILURE() << "installed";
      continue;
    }
    std::string expected = test.expected;
    // Fills in the measured size: for an archive of 5000 bytes the sentence becomes "expected
    // 4999, received 5000". The counts 8 and 6 are the lengths of the two placeholders.
    const auto size_at = expected.find("{size-1}");
    if (size_at != std::string::npos) {
      const auto size = served.archive.size();
      expected.replace(size_at, 8, std::to_string(size - 1));
      expected.replace(expected.find("{size}"), 6, std::to_string(size));
    }
    if (test.prefix_only) {
      EXPECT_EQ(outcome.error().substr(0, expected.size()), expected) << outcome.error();
    } else {
      EXPECT_EQ(outcome.error(), expected);
    }
    // Compared with this row's snapshot and not with fixed values, because a row may have prepared
    // a version directory of its own.
    EXPECT_EQ(names_in(manager_.runtime_versions_dir()), versions_before);
    EXPECT_EQ(read_text(manager_.runtime_pointer_path()), pointer_before);
    EXPECT_EQ(supervised_pid(), std::nullopt);
  }
}

// The manifest itself is valid, so only the amount of data that follows it can cause the refusal.
TEST_F(HostileArchive, AManifestFollowedByAnEndlessBodyIsStoppedPastOneMebibyte) {
  ASSERT_TRUE(feed_.ready());
  const std::string archive = testing_support::tar_gz({ArchiveEntry::file("quorbital", "x", 0755)});
  feed_.serve_manifest_endlessly(testing_support::manifest_for("1.2.0", feed_.serve_file("r.tar.gz", archive), archive));
  const auto runtime_before = names_in(manager_.service_runtime_dir());
  std::vector<std::string> messages;
  auto outcome = manager_.install_or_update_with_progress(
      [&](const ServiceInstallProgress& step) { messages.push_back(step.message); });
  expect_refused_without_trace(outcome, "The local service release manifest is larger than 1 MiB.", runtime_before);
  // No later step was reported, so the installation ended before it announced a runtime download.
  EXPECT_EQ(messages, std::vector<std::string>{"Checking for local service updates"});
}

// The added text is only about 4 KiB, far below the 1 MiB limit, so the refusal has to come from
// reading the JSON to its end and not from the size check.
TEST_F(HostileArchive, AManifestWithTextAfterItsJsonValueIsInvalid) {
  ASSERT_TRUE(feed_.ready());
  const std::string archive = testing_support::tar_gz({ArchiveEntry::file("quorbital", "x", 0755)});
  const json manifest = testing_support::manifest_for("1.2.0", feed_.serve_file("r.tar.gz", archive), archive);
  feed_.serve_manifest_text(manifest.dump() + "\n" + std::string(4096, 'q'));
  const auto runtime_before = names_in(manager_.service_runtime_dir());
  auto outcome = manager_.install_or_update_with_progress([](const ServiceInstallProgress&) {});
  ASSERT_FALSE(outcome);
  // Only the start is fixed; the rest of the sentence is the parser's detail.
  const std::string start = "The local service release manifest is invalid: ";
  EXPECT_EQ(outcome.error().substr(0, start.size()), start) << outcome.error();
  EXPECT_EQ(names_in(manager_.service_runtime_dir()), runtime_before);
}

// The open-file limit of this process, lowered for one test.
class OpenFileLimit {
 public:
  // Lowers only the soft limit. The hard limit stays as it was, which lets the destructor raise
  // the soft one again without privileges.
  explicit OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  // Not copyable, since a copy would restore the saved limit early, when the first of the two is
  // destroyed.
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  struct rlimit saved_ {};
};

// Removing the unpacked tree must not hold one descriptor open per level: 1200 levels against a
// limit of 256 would run out and leave part of the tree behind.
TEST_F(HostileArchive, ARefusedTreeDeeperThanTheOpenFileLimitIsRemovedWhole) {
  ASSERT_TRUE(feed_.ready());
  std::string deep;
  // Gives a path of 2401 characters with the file name, still under Linux's limit of 4096, so
  // depth is what is tested and not path length.
  for (int level = 0; level < 1200; ++level) deep += "d/";
  const std::string archive = testing_support::tar_gz({ArchiveEntry::file(deep + "x", "deep")});
  feed_.serve_manifest(testing_support::manifest_for("1.2.0", feed_.serve_file("deep.tar.gz", archive), archive));
  const auto runtime_before = names_in(manager_.service_runtime_dir());

  // Set after the archive and snapshot are ready and held until the test ends. The feed was
  // started earlier and keeps its own limit, while programs started from here on inherit the
  // lowered one.
  const OpenFileLimit limit(256);
  auto outcome = manager_.install_or_update_with_progress([](const ServiceInstallProgress&) {});
  expect_refused_without_trace(
      outcome,
      "Unable to safely install the local service runtime: Runtime archive does not contain the expected service "
      "executable",
      runtime_before);
}

TEST_F(HostileArchive, AnEndlessBodyIsStoppedAsSoonAsItPassesTheSize) {
  ASSERT_TRUE(feed_.ready());
  // The string is never served; it only makes the manifest announce 100000 bytes and a well-formed
  // digest.
  json manifest = testing_support::manifest_for("1.2.0", feed_.url("/control/endless"), std::string(100000, 'x'));
  feed_.serve_manifest(manifest);
  std::vector<ServiceInstallProgress> steps;
  auto outcome = manager_.install_or_update_with_progress([&](const ServiceInstallProgress& step) { steps.push_back(step); });
  ASSERT_FALSE(outcome);
  const std::string start = "Local service runtime size does not match the release manifest (expected 100000, received ";
  ASSERT_EQ(outcome.error().substr(0, start.size()), start) << outcome.error();
  // `stoull` stops at the first character that is not a digit, so the rest of the sentence after
  // the number does no harm.
  const auto received = std::stoull(outcome.error().substr(start.size()));
  EXPECT_GT(received, 100000u);
  // Stopped at the first poll past the size, long before the transfer's own limit.
  EXPECT_LT(received, 1024ull * 1024 * 1024);
  // Guards the calls to `back()`, which are undefined on an empty vector.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().message, "Downloading local service runtime 1.2.0");
  // More than 100000 bytes had arrived by then, so the reported percentage has to be capped at
  // 100.
  EXPECT_EQ(steps.back().progress, std::optional<std::uint8_t>(100));
}

}  // namespace
}  // namespace qb
