/*
 * Tests the two steps between a finished download and an installed runtime: comparing the
 * archive's checksum and unpacking it into its version directory. The tests work on real files in
 * a temporary directory and call the functions directly, with no feed, manager or service. They
 * look at which error is given, what is left on disk and which permissions result.
 */
#include <sys/stat.h>

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "runtime_feed_support.hpp"
#include "service_manager/runtime_archive.hpp"
#include "service_manager/runtime_digest.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::sha256_hex;
using testing_support::TempDir;
using testing_support::write_text;

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct DigestCase {
  const char* label;
  std::string expected;
  std::string sentence;  // "" when the digest matches
};

TEST(RuntimeVerification, ComparesTheWholeFilesDigestIgnoringCase) {
  TempDir directory("digest");
  // Several 64 KiB blocks and a partial one.
  std::string content;
  // Counting upwards keeps the blocks different from one another. Three blocks take 196608 bytes,
  // so at least 3392 bytes remain for the partial one, and a reader that drops it gets another
  // digest.
  for (int i = 0; content.size() < 200000; ++i) content += std::to_string(i) + ",";
  const fs::path file = directory.path() / "runtime.tar.gz";
  write_text(file, content);
  const std::string digest = sha256_hex(content);
  std::string one_digit_off = digest;
  // Changes the last digit to another valid hex digit. The text keeps its proper form, so the
  // mismatch error is expected and not the invalid checksum one.
  one_digit_off[63] = one_digit_off[63] == 'a' ? 'b' : 'a';

  for (const auto& test : {
           DigestCase{"lower case", digest, ""},
           DigestCase{"upper case", upper(digest), ""},
           DigestCase{"one digit off", one_digit_off, "SHA-256 checksum does not match the release manifest"},
           DigestCase{"the digest of the first block only", sha256_hex(content.substr(0, 65536)),
                      "SHA-256 checksum does not match the release manifest"},
           DigestCase{"63 digits", digest.substr(1), "Invalid SHA-256 checksum"},
           DigestCase{"not hexadecimal", std::string(64, 'g'), "Invalid SHA-256 checksum"},
       }) {
    SCOPED_TRACE(test.label);
    auto verified = verify_file_sha256(file, test.expected);
    EXPECT_EQ(verified ? "" : verified.error(), test.sentence);
  }
  // The digest is valid here, so the error can only come from opening the file.
  auto missing = verify_file_sha256(directory.path() / "absent", digest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(RuntimeVerification, AnInvalidVersionIsRefusedBeforeAnythingIsCreated) {
  TempDir directory("unpack");
  const fs::path archive = directory.path() / "runtime.tar.gz";
  write_text(archive, testing_support::tar_gz({ArchiveEntry::file("quorbital", "#!/bin/sh\n")}));
  // Versions become directory names, so "../1.2.0" would lead out of the versions directory.
  // "legacy-embedded" can occur as an installed version, but it cannot be installed from an
  // archive.
  for (const char* version : {"1.2", "../1.2.0", "legacy-embedded", ""}) {
    SCOPED_TRACE(version);
    auto installed = install_verified_runtime_archive(archive, directory.path() / "data", version);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Invalid local service runtime version");
  }
  EXPECT_FALSE(fs::exists(directory.path() / "data"));

  // The same archive now installs, which shows that the version was the reason for the refusals
  // above.
  auto installed = install_verified_runtime_archive(archive, directory.path() / "data", "1.2.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, directory.path() / "data" / "service-runtime" / "versions" / "1.2.0");
  EXPECT_EQ(fs::status(*installed / "quorbital").permissions(), fs::perms(0755));
}

// Restores the file-creation mask when dropped.
class ScopedUmask {
 public:
  // Setting the mask returns the old one, which the destructor needs. The mask belongs to the
  // whole process, so other threads creating files meanwhile would be affected.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(RuntimeVerification, UnpackedModesDoNotDependOnTheFileCreationMask) {
  TempDir directory("umask");
  const fs::path archive = directory.path() / "runtime.tar.gz";
  // The directories lib and lib/deep have no entries of their own, so unpacking has to create them
  // and give them their modes as well.
  write_text(archive, testing_support::tar_gz({
                          ArchiveEntry::file("quorbital", "#!/bin/sh\n", 0700),
                          ArchiveEntry::directory("share"),
                          ArchiveEntry::file("lib/deep/data", "d", 0600),
                      }));
  // Set after the archive is written, and named so that it lasts to the end of the test. A mask of
  // 077 turns 0755 into 0700 and 0644 into 0600 at creation, so the expected modes appear only if
  // they are set explicitly afterwards.
  const ScopedUmask strict(077);
  auto installed = install_verified_runtime_archive(archive, directory.path() / "data", "1.0.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(fs::status(*installed / "quorbital").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(*installed / "share").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(*installed / "lib").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(*installed / "lib" / "deep").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(*installed / "lib" / "deep" / "data").permissions(), fs::perms(0644));
}

TEST(RuntimeVerification, SettingExecutablePermissionsNeedsAnExistingFile) {
  TempDir directory("modes");
  const fs::path file = directory.path() / "quorbital";
  write_text(file, "x");
  // Fixes the starting mode whatever the mask is, so 0755 below must come from the call under
  // test.
  fs::permissions(file, fs::perms(0600), fs::perm_options::replace);
  ASSERT_TRUE(set_executable_permissions(file));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
  auto missing = set_executable_permissions(directory.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qb
