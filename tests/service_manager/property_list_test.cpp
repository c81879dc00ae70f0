/*
 * Checks how the service's launch agent file is composed and when it is written to disk. The first
 * tests cover the pure text functions: escaping, and the whole document against a stored file. The
 * others build a small installed runtime in a temporary directory and call write_launch_agent,
 * which finds the executable, puts its signature into the text and reports whether the file had to
 * be written. The same call also creates the working directories and moves bundled models to the
 * shared data directory.
 */
#include "service_manager/property_list.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "service_manager/local_service_manager.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

std::string fixture(const std::string& name) { return read_text(fs::path(QB_SERVICE_FIXTURES_DIR) / name); }

TEST(PropertyList, EscapesAmpersandFirstThenTheOtherFourCharacters) {
  // The order matters: if the less-than sign were replaced first, the ampersand of its "&lt;"
  // would be escaped again. Text that already looks escaped gets no special treatment, so "&amp;"
  // becomes "&amp;amp;".
  EXPECT_EQ(escape_xml(R"(a&b<c>d"e'f&amp;)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f&amp;amp;");
  EXPECT_EQ(escape_xml("/plain/path"), "/plain/path");
}

TEST(PropertyList, MatchesTheGoldenFileForPathsWithMarkupCharacters) {
  const std::string text = compose_property_list(LaunchAgentValues{
      .executable = "/data/Tom & Jerry <\"q\">/service-runtime/versions/1.2.3/quorbital",
      .app_data_dir = "/data/Tom & Jerry <\"q\">",
      .workspace_dir = "/home/o'neil/workspace",
      .build_signature = "4096-1700000000-123456789",
      .port = 5173,
  });
  EXPECT_EQ(text, fixture("launch-agent.plist"));
}

// Lays out the least that counts as an installed runtime: an executable in a version directory and
// a pointer file holding that version's name. root_ is declared before service_ because the
// manager's paths are built from it.
class LaunchAgentFile : public testing::Test {
 protected:
  void SetUp() override {
    write_text(service_.runtime_versions_dir() / "1.2.3" / "quorbital", "service build one");
    write_text(service_.runtime_pointer_path(), "1.2.3");
  }
  fs::path executable() const { return service_.runtime_versions_dir() / "1.2.3" / "quorbital"; }

  TempDir root_;
  LocalServiceManager service_{
      ServiceDirectories{root_.path() / "data", root_.path() / "home", root_.path() / "config", std::nullopt},
      ServiceConnection{6200, Supervisor()}};
};

TEST_F(LaunchAgentFile, IsWrittenOnceAndLeftAloneWhileNothingChanged) {
  auto first = service_.write_launch_agent();
  ASSERT_TRUE(first) << first.error();
  // True means the file was written, false that it already had the right content.
  EXPECT_TRUE(*first);
  EXPECT_TRUE(fs::is_directory(service_.workspace_dir()));
  EXPECT_TRUE(fs::is_directory(service_.app_data_dir() / "logs"));
  const std::string text = read_text(service_.launch_agent_path());
  EXPECT_NE(text.find("<key>PORT</key><string>6200</string>"), std::string::npos);
  EXPECT_NE(text.find("<array><string>" + executable().string() + "</string></array>"), std::string::npos);

  struct stat before {};
  ASSERT_EQ(::stat(service_.launch_agent_path().c_str(), &before), 0);
  auto second = service_.write_launch_agent();
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);
  struct stat after {};
  ASSERT_EQ(::stat(service_.launch_agent_path().c_str(), &after), 0);
  // The same inode and modification time show that the file was not touched at all; rewriting
  // identical bytes would change the time.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST_F(LaunchAgentFile, ANewExecutableGivesANewSignatureAndRewritesTheFileInPlace) {
  ASSERT_TRUE(service_.write_launch_agent());
  const auto old_signature = build_signature(executable());
  ASSERT_TRUE(old_signature);
  struct stat before {};
  ASSERT_EQ(::stat(service_.launch_agent_path().c_str(), &before), 0);

  // The new text is longer, 25 characters instead of 17, so the signature differs even if both
  // writes fall on the same timestamp.
  write_text(executable(), "service build two, longer");
  const auto new_signature = build_signature(executable());
  ASSERT_TRUE(new_signature);
  EXPECT_NE(*old_signature, *new_signature);

  auto rewritten = service_.write_launch_agent();
  ASSERT_TRUE(rewritten) << rewritten.error();
  EXPECT_TRUE(*rewritten);
  const std::string text = read_text(service_.launch_agent_path());
  EXPECT_NE(text.find("<key>QUORBITAL_SERVICE_BUILD_SIGNATURE</key><string>" + *new_signature + "</string>"),
            std::string::npos);
  struct stat after {};
  ASSERT_EQ(::stat(service_.launch_agent_path().c_str(), &after), 0);
  // An unchanged inode means the new text went into the existing file; renaming a fresh file over
  // it would give another inode.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(LaunchAgentFile, SignatureIsLengthSecondsAndNanosecondsOfTheExecutable) {
  struct stat info {};
  ASSERT_EQ(::stat(executable().c_str(), &info), 0);
  // For example, 4096 bytes modified at second 1700000000 and 123456789 nanoseconds give
  // "4096-1700000000-123456789".
  EXPECT_EQ(build_signature(executable()).value(),
            std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec) + "-" +
                std::to_string(info.st_mtim.tv_nsec));
}

TEST_F(LaunchAgentFile, BundledModelsMoveToTheSharedDirectoryWithoutOverwriting) {
  const fs::path models = executable().parent_path() / "models";
  write_text(models / "bundle-manifest.json", "{}");
  write_text(models / "small" / "weights.bin", "runtime copy");
  write_text(models / "tokenizer.json", "runtime tokenizer");
  // The same relative path exists on both sides with different text, so the result shows which
  // copy wins.
  write_text(service_.app_data_dir() / "models" / "small" / "weights.bin", "shared copy");

  ASSERT_TRUE(service_.write_launch_agent());
  // The runtime's directory goes away completely, including the weights file that gave way to the
  // shared copy.
  EXPECT_FALSE(fs::exists(models));
  EXPECT_EQ(read_text(service_.app_data_dir() / "models" / "small" / "weights.bin"), "shared copy");
  EXPECT_EQ(read_text(service_.app_data_dir() / "models" / "tokenizer.json"), "runtime tokenizer");
  EXPECT_EQ(read_text(service_.app_data_dir() / "models" / "bundle-manifest.json"), "{}");
}

// The manifest is what marks a models directory as bundled. Without it nothing is moved, and the
// shared directory is not even created.
TEST_F(LaunchAgentFile, ModelsWithoutTheManifestStayWhereTheyAre) {
  const fs::path models = executable().parent_path() / "models";
  write_text(models / "weights.bin", "runtime copy");
  ASSERT_TRUE(service_.write_launch_agent());
  EXPECT_EQ(read_text(models / "weights.bin"), "runtime copy");
  EXPECT_FALSE(fs::exists(service_.app_data_dir() / "models"));
}

TEST_F(LaunchAgentFile, WithoutARuntimeThereIsNothingToWrite) {
  // The executable is still on disk; losing the pointer alone makes the runtime count as not
  // installed.
  fs::remove(service_.runtime_pointer_path());
  auto written = service_.write_launch_agent();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Installed service runtime is unavailable");
  EXPECT_FALSE(fs::exists(service_.launch_agent_path()));
}

}  // namespace
}  // namespace qb
