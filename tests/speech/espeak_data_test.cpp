// Unpacking the stored espeak-ng data into a folder only this user writes, and its reuse.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "piper_phonemize/espeak_data.hpp"

namespace qb::piper_phonemize {
namespace {

namespace fs = std::filesystem;
using testing_files::TemporaryDirectory;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a missing marker fails the comparison that uses it and not this helper.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held before. The stream is a temporary that closes at the end of the
// statement, so the text can be read back by the next line.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each test gets a parent folder of its own, so it starts with nothing unpacked. Several prepare()
// calls inside one test share that folder, which is what lets reuse and replacement be told apart.
class EspeakData : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros cannot stand in a function that returns a value. After a
  // failure the error is printed and an empty path comes back, so the calling test goes on.
  // error() is read only when there is one.
  fs::path prepare() {
    auto data = prepare_espeak_data(embedded_espeak_data(), parent_.path());
    EXPECT_TRUE(data) << (data ? "" : data.error());
    return data ? *data : fs::path();
  }
  // The markers `.extraction-complete` and `.archive-sha256` lie directly in this folder. The path
  // that prepare() returns is one level deeper.
  fs::path base() const { return parent_.path() / kEspeakDataFolder; }

  TemporaryDirectory parent_;
};

TEST_F(EspeakData, AFirstUseUnpacksTheWholeSetAndMarksIt) {
  const fs::path data = prepare();
  EXPECT_EQ(data, base() / "espeak-ng-data");
  for (const char* name : {"phontab", "phondata", "phonindex", "intonations", "ru_dict", "en_dict"}) {
    EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(data / "lang"));
  EXPECT_TRUE(fs::is_directory(data / "voices"));
  EXPECT_EQ(read_text(base() / ".extraction-complete"), "ready");
  // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits, and a size of exactly 64 leaves no
  // room for a line feed. Checking only the length keeps the test independent of the archive's
  // content.
  EXPECT_EQ(read_text(base() / ".archive-sha256").size(), 64U);
  EXPECT_EQ(testing_files::mode_of(base()), 0700U);
}

TEST_F(EspeakData, ACompleteUnpackIsUsedAsItIs) {
  prepare();
  // This file is not in the archive, so it acts as a witness: it survives only if the second
  // prepare() leaves the folder alone.
  write_text(base() / "espeak-ng-data" / "left-by-the-first-unpack", "x");
  prepare();
  EXPECT_TRUE(fs::exists(base() / "espeak-ng-data" / "left-by-the-first-unpack"));
}

TEST_F(EspeakData, AMissingDictionaryOrAnotherArchiveDigestReplacesTheWholeFolder) {
  // Each entry breaks one condition for reuse: two needed data files, the completion marker and
  // the recorded digest. The last one keeps the length of 64, so it is the content of the digest
  // that has to be compared.
  const std::vector<std::function<void(const fs::path&)>> damages{
      [](const fs::path& base) { fs::remove(base / "espeak-ng-data" / "ru_dict"); },
      [](const fs::path& base) { fs::remove(base / "espeak-ng-data" / "phontab"); },
      [](const fs::path& base) { fs::remove(base / ".extraction-complete"); },
      [](const fs::path& base) { write_text(base / ".archive-sha256", std::string(64, '0')); },
  };
  // The rounds share one folder. Only the first prepare() of round 0 starts from nothing; in later
  // rounds it finds the complete set that the round before restored.
  for (std::size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(i);
    prepare();
    // Lies beside the data, not in it, and is written after the set is complete. Its disappearance
    // shows that all of base() was replaced, where restoring just the damaged file would have left
    // it.
    write_text(base() / "stale", "x");
    damages[i](base());
    prepare();
    EXPECT_FALSE(fs::exists(base() / "stale"));
    EXPECT_TRUE(fs::is_regular_file(base() / "espeak-ng-data" / "ru_dict"));
    EXPECT_TRUE(fs::is_regular_file(base() / "espeak-ng-data" / "phontab"));
    EXPECT_EQ(read_text(base() / ".extraction-complete"), "ready");
  }
}

TEST_F(EspeakData, ADamagedArchiveFailsWithTheExtractionSentence) {
  const auto archive = embedded_espeak_data();
  // The first half of the real archive: it begins as a good one does and then ends too early.
  const std::vector<unsigned char> truncated(archive.begin(), archive.begin() + archive.size() / 2);
  auto data = prepare_espeak_data(truncated, parent_.path());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), "Failed to extract espeak-ng-data");
  // A marker left here would make the next prepare() take a partly filled folder for a complete
  // one.
  EXPECT_FALSE(fs::exists(base() / ".extraction-complete"));
}

// The temporary folder and the user id are handed to private_data_parent as arguments, so these
// tests never touch the real temporary folder's entry for this user and can pose as another user.
class PrivateDataParent : public ::testing::Test {
 protected:
  TemporaryDirectory temp_;
  const uid_t uid_ = ::getuid();
  // The fallback folder carries the user id in its name, so users who share one temporary folder
  // get different folders.
  fs::path own() const { return temp_.path() / ("quorbital-" + std::to_string(uid_)); }
};

TEST_F(PrivateDataParent, ARuntimeFolderOfOursIsUsed) {
  const fs::path runtime = temp_.path() / "runtime";
  // The mode that create_directory gives depends on the process's umask, so chmod then sets the
  // exact bits the case is about.
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_EQ(private_data_parent(runtime.string(), temp_.path(), uid_).value(), runtime);
}

TEST_F(PrivateDataParent, WithoutARuntimeFolderAPrivateFolderIsMadeInTheTemporaryFolder) {
  // None of the three values is an absolute path. The first round creates the fallback folder, and
  // the other two find it there and must accept it again with its mode of 0700.
  for (const std::optional<std::string>& runtime : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>("relative/path")}) {
    EXPECT_EQ(private_data_parent(runtime, temp_.path(), uid_).value(), own());
    EXPECT_EQ(testing_files::mode_of(own()), 0700U);
  }
}

TEST_F(PrivateDataParent, ALinkedOrForeignOrSharedRuntimeFolderIsPassedOver) {
  const fs::path target = temp_.path() / "target";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  const fs::path link = temp_.path() / "link";
  // The target is private and belongs to this user, so it would be accepted under its own path.
  // Being reached through a link is the only reason to pass it over.
  fs::create_directory_symlink(target, link);
  const fs::path shared = temp_.path() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0777);
  EXPECT_EQ(private_data_parent(link.string(), temp_.path(), uid_).value(), own());
  EXPECT_EQ(private_data_parent(shared.string(), temp_.path(), uid_).value(), own());
}

// An unsuitable runtime folder is passed over, but an unsuitable fallback folder is an error,
// since no further place is tried. It must be neither repaired nor used.
TEST_F(PrivateDataParent, APlantedFolderInTheTemporaryFolderIsRefused) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, own());
  auto linked = private_data_parent(std::nullopt, temp_.path(), uid_);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Failed to create temp directory");

  // Removes the link and not the folder it points to, which frees the name for a real folder that
  // is open to everyone.
  fs::remove(own());
  fs::create_directory(own());
  ::chmod(own().c_str(), 0777);
  auto writable = private_data_parent(std::nullopt, temp_.path(), uid_);
  ASSERT_FALSE(writable);
  EXPECT_EQ(writable.error(), "Failed to create temp directory");

  ::chmod(own().c_str(), 0700);
  // Another account's folder: the same folder seen by a user who does not own it.
  const uid_t stranger = uid_ + 4242;
  // The name carries the stranger's id, so this is the folder looked up for that user, while its
  // owner is still the account running the test.
  fs::create_directory(temp_.path() / ("quorbital-" + std::to_string(stranger)));
  auto foreign = private_data_parent(std::nullopt, temp_.path(), stranger);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "Failed to create temp directory");
}

}  // namespace
}  // namespace qb::piper_phonemize
