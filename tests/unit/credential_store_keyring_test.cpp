// These tests keep real entries in a Secret Service. Run them only on the private session bus of
// run_with_keyring.sh, which says so in QB_SECRET_SERVICE ("present" or "absent"):
//   run_with_keyring.sh BINARY --gtest_filter=CredentialKeyring.*
//   run_with_keyring.sh BINARY --gtest_filter=CredentialsInALockedKeyring.*   (locks the keyring)
//   run_with_keyring.sh --no-secret-service BINARY --gtest_filter=CredentialsWithoutSecretService.*

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/auth_credentials.hpp"
#include "auth/legacy_credentials_file.hpp"
#include "file_test_support.hpp"
#include "platform/system/credential_store.hpp"

namespace qb::auth {
namespace {

using testing_files::mode_of;
using testing_files::WithoutFileGrowth;

namespace fs = std::filesystem;

// The exact text that a refused name gets from read, write and delete alike.
constexpr const char* kUnsupported = "Unsupported authentication credential";

// Both variables must be set, but the value of the sandbox marker is not looked at. The
// string_view makes the comparison one of text; two plain char pointers would be compared by
// address.
bool runs_on_the_test_bus_with(const char* secret_service) {
  const char* sandbox = std::getenv("QB_KEYRING_SANDBOX");
  const char* state = std::getenv("QB_SECRET_SERVICE");
  return sandbox != nullptr && state != nullptr && std::string_view(state) == secret_service;
}

// A profile session-token name of its own for each test, so that tests never share an entry.
std::string fresh_profile_token_name() {
  // Static, so the generator is seeded once per process and later calls continue its sequence
  // instead of starting anew.
  static std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  // The two draws are cut into groups of 8-4-4-4-12 digits. With both equal to 0x0123456789abcdef,
  // high gives 01234567-89ab-cdef and low gives 0123-456789abcdef. The zero padding matters: a
  // group with leading zeros would otherwise come out short and the name would be refused.
  return fmt::format("service-session-token:{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xffff,
                     high & 0xffff, low >> 48, low & 0xffffffffffffULL);
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also shows that the file is still there.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The data folder lies one level below the temporary root and is not created up front. A test can
// therefore tell from its existence whether the code under test touched the disk.
class DataDirectory {
 public:
  fs::path path() const { return root_.path() / "com.quorbital.dev"; }
  // The credential functions take the folder as a Result, so that a failed lookup can be handed to
  // them as well; this is the successful form.
  Result<fs::path> resolved() const { return path(); }
  fs::path credentials_file() const { return auth_credentials_path(path()); }
  // Creates the missing folders first, as ofstream does not. The stream is a temporary that closes
  // at the end of the statement, so the content is on disk when this returns.
  void write_credentials_file(const std::string& content) const {
    fs::create_directories(credentials_file().parent_path());
    std::ofstream(credentials_file(), std::ios::binary) << content;
  }

 private:
  testing_files::TemporaryDirectory root_;
};

class CredentialKeyring : public testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so outside the private bus no
  // test of this fixture gets as far as the keyring.
  void SetUp() override {
    ASSERT_TRUE(runs_on_the_test_bus_with("present"))
        << "these tests write to a Secret Service: run them through tests/unit/run_with_keyring.sh";
  }

  // Asks the secure store directly, past the legacy file, to show where a value really lies. A
  // store error also comes back as nullopt, but has by then failed the test.
  std::optional<std::string> stored(std::string_view name) {
    auto value = credential_store::find_credential(name);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }

  DataDirectory data;
};

TEST_F(CredentialKeyring, WritesReadsReplacesAndDeletes) {
  const std::string name = fresh_profile_token_name();

  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "first"));
  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), "first");
  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "second"));
  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), "second");
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
  // A missing entry is a successful Result that holds nullopt, not an error; value() would not
  // give nullopt for a failure.
  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), std::nullopt);
  EXPECT_TRUE(delete_auth_credential(data.resolved(), name)) << "a missing entry is no error";
  EXPECT_FALSE(fs::exists(data.path())) << "the secure store needs no file";
}

TEST_F(CredentialKeyring, KeepsValuesOfAnyBytes) {
  const std::string name = fresh_profile_token_name();
  // The empty value must come back as an empty string and not as a missing entry. The explicit
  // size 10 (3 + 1 + 6) keeps the text after the nul. All values go to one name, so the short JSON
  // text also has to replace the 20000 bytes before it completely.
  const std::string values[] = {"", std::string("nul\0inside", 10), "line\nbreak", "ünïcödé ✓",
                                std::string(20000, 'v'), R"({"state":"s","verifier":"v"})"};
  for (const auto& value : values) {
    ASSERT_TRUE(write_auth_credential(data.resolved(), name, value));
    EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), value);
  }
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
}

TEST_F(CredentialKeyring, NeverWrittenNameReadsAsNoneWithoutTouchingTheDisk) {
  EXPECT_EQ(read_auth_credential(data.resolved(), fresh_profile_token_name()).value(), std::nullopt);
  // The lookup falls through to the legacy file, and a missing data folder there counts as no
  // value; it must not be created on the way.
  EXPECT_FALSE(fs::exists(data.path()));
}

TEST_F(CredentialKeyring, ReadsAValueHeldOnlyInTheLegacyFile) {
  const std::string name = fresh_profile_token_name();
  // The doubled braces are literal ones for fmt, so the file holds a JSON object with this name as
  // its single member.
  data.write_credentials_file(fmt::format(R"({{"{}":"from an earlier installation"}})", name));

  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), "from an earlier installation");
  EXPECT_EQ(stored(name), std::nullopt) << "reading moves nothing";
}

// The two places hold different values for one name, so the answer shows which of them is
// preferred.
TEST_F(CredentialKeyring, SecureStoreWinsOverTheLegacyFile) {
  const std::string name = fresh_profile_token_name();
  ASSERT_TRUE(credential_store::store_credential(name, "secure"));
  data.write_credentials_file(fmt::format(R"({{"{}":"plain"}})", name));

  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), "secure");
  // Entries live in the keyring and outlast the test and its temporary folder, so each test that
  // stores one removes it again.
  ASSERT_TRUE(credential_store::erase_credential(name));
}

TEST_F(CredentialKeyring, WritingAgainRemovesThePlainTextCopy) {
  const std::string name = fresh_profile_token_name();
  data.write_credentials_file(fmt::format(R"({{"{}":"old","oauth-transaction":"other"}})", name));

  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "new"));

  // The other member survives, and the text is compared exactly: the rewritten file has no spaces
  // between its parts.
  EXPECT_EQ(read_text(data.credentials_file()), R"({"oauth-transaction":"other"})");
  // The helper above creates the file with the mode the umask leaves, usually readable by others,
  // so the owner-only mode has to come from the rewrite.
  EXPECT_EQ(mode_of(data.credentials_file()), 0600u);
  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), "new");
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
}

TEST_F(CredentialKeyring, WritingTheLastPlainTextMemberRemovesFileAndFolder) {
  const std::string name = fresh_profile_token_name();
  data.write_credentials_file(fmt::format(R"({{"{}":"old"}})", name));

  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "new"));

  // Once its last member is gone the file is removed rather than left as an empty object, and its
  // folder goes with it.
  EXPECT_FALSE(fs::exists(data.credentials_file().parent_path()));
  EXPECT_EQ(stored(name), "new");
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
}

TEST_F(CredentialKeyring, WritingANameTheFileLacksLeavesTheFileAlone) {
  const std::string name = fresh_profile_token_name();
  // The spaces are deliberate. A rewrite would give the compact form, so finding them unchanged
  // afterwards shows that the file was not written at all.
  const std::string content = R"({ "oauth-transaction" : "other" })";
  data.write_credentials_file(content);

  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "new"));

  EXPECT_EQ(read_text(data.credentials_file()), content);
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
}

TEST_F(CredentialKeyring, DeletingTheLastMemberRemovesTheFileAndAuth) {
  const std::string name = fresh_profile_token_name();
  data.write_credentials_file(fmt::format(R"({{"{}":"old"}})", name));
  ASSERT_TRUE(credential_store::store_credential(name, "secure"));

  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));

  EXPECT_FALSE(fs::exists(data.credentials_file().parent_path()));
  // The removal stops at the folder of the credential file; the data directory above it holds
  // other things and must stay.
  EXPECT_TRUE(fs::is_directory(data.path()));
  EXPECT_EQ(stored(name), std::nullopt);
  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), std::nullopt);
}

TEST_F(CredentialKeyring, DeletingANameNeverWrittenKeepsTheOtherMembers) {
  data.write_credentials_file(R"({"oauth-transaction":"other"})");

  // A name found in neither place is deleted successfully, even though a file with other members
  // exists.
  ASSERT_TRUE(delete_auth_credential(data.resolved(), fresh_profile_token_name()));

  EXPECT_EQ(read_text(data.credentials_file()), R"({"oauth-transaction":"other"})");
}

TEST_F(CredentialKeyring, DamagedLegacyFileBlocksNothingAndStaysAsItIs) {
  const std::string name = fresh_profile_token_name();
  // The text breaks off inside the value, so it is not valid JSON. Reading treats such a file as
  // holding nothing, while writing and deleting work on the store and leave the file byte for byte
  // as it was.
  const std::string damaged = fmt::format(R"({{"{}":"half)", name);
  data.write_credentials_file(damaged);

  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), std::nullopt);
  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "signed in"));
  EXPECT_EQ(read_auth_credential(data.resolved(), name).value(), "signed in");
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
  EXPECT_EQ(stored(name), std::nullopt);
  EXPECT_EQ(read_text(data.credentials_file()), damaged);
}

TEST_F(CredentialKeyring, FailedRewriteAnswersTheReasonAndKeepsTheSecureEntry) {
  const std::string name = fresh_profile_token_name();
  const std::string content = fmt::format(R"({{"{}":"old","oauth-transaction":"other"}})", name);
  data.write_credentials_file(content);

  Result<void> written;
  {
    // The inner block ends the life of this object before the checks, so that just the write runs
    // under it.
    WithoutFileGrowth full;
    written = write_auth_credential(data.resolved(), name, "fresh-secret-value");
  }

  ASSERT_FALSE(written);
  // The reason is the system's own text for EFBIG, put after the message's own words.
  EXPECT_TRUE(written.error().ends_with(": File too large")) << written.error();
  // The message may end up in logs or on screen, so neither the new nor the old value may appear
  // in it.
  EXPECT_EQ(written.error().find("fresh-secret-value"), std::string::npos);
  EXPECT_EQ(written.error().find("old"), std::string::npos);
  // The store is written before the file is rewritten. A failure in between leaves the new value
  // in the store and the old one in the file, and reading still gives the new one because the
  // store is preferred.
  EXPECT_EQ(stored(name), "fresh-secret-value");
  EXPECT_EQ(read_text(data.credentials_file()), content);
  ASSERT_TRUE(credential_store::erase_credential(name));
}

TEST_F(CredentialKeyring, UnreadableLegacyFileStopsWritesBeforeTheStore) {
  const std::string name = fresh_profile_token_name();
  // Unlike damaged JSON, a file that cannot be read at all is an error: nobody can tell whether it
  // holds a copy of the credential.
  fs::create_directories(data.credentials_file());  // a folder where the file should be

  auto written = write_auth_credential(data.resolved(), name, "value");
  auto deleted = delete_auth_credential(data.resolved(), name);
  auto read = read_auth_credential(data.resolved(), name);

  const std::string reason = "Unable to read the credential file " + data.credentials_file().string() +
                             ": Is a directory";
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), reason);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), reason);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), reason);
  // The write failed before it reached the store, so the file is read first and changed last.
  EXPECT_EQ(stored(name), std::nullopt);
}

TEST_F(CredentialKeyring, UnresolvedDataDirectoryMattersOnlyWhenTheFileIsNeeded) {
  const std::string name = fresh_profile_token_name();
  // A Result that carries an error in place of a path, as when HOME is unusable.
  const Result<fs::path> unresolved = fail("The home directory is unknown: HOME is not set to an absolute path.");
  ASSERT_TRUE(credential_store::store_credential(name, "secure"));

  // The store has the entry, so the missing path does not matter. The next read finds nothing
  // there, needs the file and answers the path's error.
  EXPECT_EQ(read_auth_credential(unresolved, name).value(), "secure");
  auto missing = read_auth_credential(unresolved, fresh_profile_token_name());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), unresolved.error());
  auto written = write_auth_credential(unresolved, name, "replaced");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), unresolved.error());
  EXPECT_EQ(stored(name), "secure") << "nothing is stored when the file cannot be checked";
  // Deleting needs the file too, since a plain-text copy left behind would bring the credential
  // back on the next read.
  ASSERT_FALSE(delete_auth_credential(unresolved, name));
  EXPECT_EQ(stored(name), "secure");
  ASSERT_TRUE(credential_store::erase_credential(name));
}

TEST_F(CredentialKeyring, NamesOutsideTheFamilyReadAndChangeNothing) {
  // Two of the refused names are real members of this file. A lookup without the name check would
  // find them and answer "spaced" or "capitals".
  const std::string content = R"({"oauth-transaction ":"spaced","OAUTH-TRANSACTION":"capitals"})";
  data.write_credentials_file(content);
  for (const std::string name : {"oauth-transaction ", "OAUTH-TRANSACTION", "service-session-token:1234"}) {
    auto read = read_auth_credential(data.resolved(), name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), kUnsupported);
    auto written = write_auth_credential(data.resolved(), name, "value");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), kUnsupported);
    auto deleted = delete_auth_credential(data.resolved(), name);
    ASSERT_FALSE(deleted) << name;
    EXPECT_EQ(deleted.error(), kUnsupported);
    // The store itself takes a name of any form, so it can be asked directly whether something
    // slipped through.
    EXPECT_EQ(stored(name), std::nullopt) << name;
  }
  EXPECT_EQ(read_text(data.credentials_file()), content);
}

// What other Secret Service clients find: the items whose attributes are exactly these.
std::string items_with_attributes(const std::string& schema, const std::string& name) {
  // The double quotes are for the shell and the single quotes for gdbus's own text format. The
  // names used here hold letters, digits, hyphens and at most a colon, so they need no escaping in
  // either.
  const std::string command = fmt::format(
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.SearchItems \"{{'xdg:schema': '{}', 'name': '{}'}}\"",
      schema, name);
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  // fread gives 0 at the end of the output, which ends the loop. The buffer is not nul-terminated,
  // so the size has to go with it.
  for (std::size_t size; (size = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, size);
  ::pclose(pipe);
  return output;
}

TEST_F(CredentialKeyring, EntriesCarryTheApplicationSchemaAndTheName) {
  const std::string name = fresh_profile_token_name();
  ASSERT_TRUE(write_auth_credential(data.resolved(), name, "value"));

  const std::string found = items_with_attributes("com.quorbital.dev", name);
  // A hit is the object path of an item, which lies below a collection. An answer without hits
  // holds no such path.
  EXPECT_NE(found.find("/org/freedesktop/secrets/collection/"), std::string::npos) << found;
  ASSERT_TRUE(delete_auth_credential(data.resolved(), name));
  EXPECT_EQ(items_with_attributes("com.quorbital.dev", name).find("/collection/"), std::string::npos);
}

// The login keyring locked after one entry was kept; nothing can unlock it again on the test bus,
// as no prompt can be shown there.
class CredentialsInALockedKeyring : public testing::Test {
 protected:
  // Runs once, before the first test of the suite. On the wrong bus it returns quietly, because
  // SetUp then fails each test with an explanation.
  static void SetUpTestSuite() {
    if (!runs_on_the_test_bus_with("present")) return;
    // Has to come before the lock: afterwards the keyring takes no new entry.
    ASSERT_TRUE(credential_store::store_credential(kLockedName, "kept while unlocked"));
    ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                          "--method org.freedesktop.Secret.Service.Lock "
                          "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
              0);
  }

  void SetUp() override {
    ASSERT_TRUE(runs_on_the_test_bus_with("present"))
        << "these tests lock a Secret Service: run them through tests/unit/run_with_keyring.sh";
  }

  // The tests share one entry, against the habit of a fresh name for each, since it can be made
  // only before the lock. They must therefore leave it in place.
  static constexpr const char* kLockedName = "oauth-transaction";
  DataDirectory data;
};

TEST_F(CredentialsInALockedKeyring, ReadAnswersTheLockInsteadOfFallingBackToTheFile) {
  // A different value in the file shows a wrong fallback at once. A locked entry is not a missing
  // one, and answering "plain" would hide the lock behind a possibly outdated value.
  data.write_credentials_file(R"({"oauth-transaction":"plain"})");

  auto read = read_auth_credential(data.resolved(), kLockedName);

  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "The keyring that holds the credential is locked.");
}

TEST_F(CredentialsInALockedKeyring, DeleteAnswersTheLockAndKeepsTheFile) {
  const std::string content = R"({"oauth-transaction":"plain"})";
  data.write_credentials_file(content);

  auto deleted = delete_auth_credential(data.resolved(), kLockedName);

  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "The keyring that holds the credential is locked.");
  // Had the file been cleaned first, a failed delete would have removed one copy and kept the
  // other.
  EXPECT_EQ(read_text(data.credentials_file()), content);
  EXPECT_NE(items_with_attributes("com.quorbital.dev", kLockedName).find("/collection/"), std::string::npos)
      << "the entry is still kept";
}

TEST_F(CredentialsInALockedKeyring, WriteAnswersTheStoresDescription) {
  // A new name, so the failure comes from adding to a locked keyring and not from replacing an
  // entry. Just one word of the text is checked, as the wording is the store's.
  auto written = write_auth_credential(data.resolved(), fresh_profile_token_name(), "value");

  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("locked"), std::string::npos) << written.error();
}

// The counterpart of the fixtures above: the same calls on a bus where no Secret Service answers.
class CredentialsWithoutSecretService : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runs_on_the_test_bus_with("absent"))
        << "run these tests through tests/unit/run_with_keyring.sh --no-secret-service";
  }

  DataDirectory data;
};

TEST_F(CredentialsWithoutSecretService, EveryCommandAnswersTheStoresDescription) {
  const std::string name = "oauth-transaction";
  const std::string content = R"({"oauth-transaction":"plain","service-session-token":"other"})";
  data.write_credentials_file(content);

  auto read = read_auth_credential(data.resolved(), name);
  auto written = write_auth_credential(data.resolved(), name, "value");
  auto deleted = delete_auth_credential(data.resolved(), name);

  ASSERT_FALSE(read);
  ASSERT_FALSE(written);
  ASSERT_FALSE(deleted);
  // Pointers let one loop check the three errors without copying them; the results outlive the
  // loop.
  for (const std::string* error : {&read.error(), &written.error(), &deleted.error()}) {
    // The description names the service that is missing, but without the technical prefix that
    // GLib puts before errors from the bus.
    EXPECT_NE(error->find("org.freedesktop.secrets"), std::string::npos) << *error;
    EXPECT_EQ(error->find("GDBus.Error"), std::string::npos) << *error;
  }
  EXPECT_EQ(read_text(data.credentials_file()), content) << "the plain-text file is neither emptied nor removed";
}

TEST_F(CredentialsWithoutSecretService, NamesAreStillCheckedFirst) {
  // With no service on the bus, this message can only come from a name check made before the store
  // is asked.
  auto read = read_auth_credential(data.resolved(), "oauth-transaction ");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kUnsupported);
}

}  // namespace
}  // namespace qb::auth
