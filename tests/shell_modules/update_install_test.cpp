// Installing update archives over a temporary install folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/modules/updater/update_installer.hpp"
#include "support/tar_gz_writer.hpp"
#include "support/file_text.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::EntryKind;

using test::read_text;

// Every file and folder under `root` with its content ("/" for folders).
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // Sorted keys make two trees comparable whatever order the disk lists them in. The folder from
  // SetUp() gives {"lib", "/"}, {"lib/old.so", "old library"} and {"quorbital", "old program"}.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto relative = fs::relative(entry.path(), root).string();
    tree[relative] = entry.is_directory() ? "/" : read_text(entry.path());
  }
  return tree;
}

// Gives each test a fresh folder holding an old installation, with the archive path beside it.
// Anything the installer leaves next to the install folder therefore shows up in
// expect_nothing_left_beside().
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qb-update-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    install_ = root_ / "Quorbital";
    fs::create_directories(install_ / "lib");
    std::ofstream(install_ / "quorbital") << "old program";
    std::ofstream(install_ / "lib" / "old.so") << "old library";
    // Only the path is set; each test writes the file itself.
    archive_ = root_ / "update.tar.gz";
  }
  void TearDown() override {
    // One test takes write permission away from this folder; without it the entries inside could
    // not be removed.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  // Only the install folder and the archive: no staging or previous folder left behind.
  void expect_nothing_left_beside() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Quorbital", "update.tar.gz"}));
  }

  fs::path root_, install_, archive_;
};

TEST_F(UpdateInstall, ReplaceTheFolderWithTheArchiveContent) {
  testing::write_tar_gz(archive_, {{"./", EntryKind::folder, "", 0755},
                                   {"quorbital", EntryKind::file, "new program", 0755},
                                   {"share/", EntryKind::folder, "", 0755},
                                   {"share/readme.txt", EntryKind::file, "notes", 0644},
                                   {"deep/er/file", EntryKind::file, "implied folders", 0600}});
  auto installed = install_update_archive(archive_, install_);
  ASSERT_TRUE(installed) << installed.error();
  // The old "lib" folder is missing here: the installation is replaced, not merged. "./" adds no
  // entry, while "deep" and "deep/er" must be created although the archive has no entries for
  // them.
  EXPECT_EQ(tree_of(install_), (std::map<std::string, std::string>{{"quorbital", "new program"},
                                                                    {"share", "/"},
                                                                    {"share/readme.txt", "notes"},
                                                                    {"deep", "/"},
                                                                    {"deep/er", "/"},
                                                                    {"deep/er/file", "implied folders"}}));
  EXPECT_EQ(fs::status(install_ / "quorbital").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(install_ / "deep/er/file").permissions() & fs::perms::all, static_cast<fs::perms>(0600));
  expect_nothing_left_beside();
}

TEST_F(UpdateInstall, ClearSetIdBits) {
  testing::write_tar_gz(archive_, {{"quorbital", EntryKind::file, "new", 04755}, {"tool", EntryKind::file, "x", 02755}});
  ASSERT_TRUE(install_update_archive(archive_, install_));
  struct stat info {};
  ASSERT_EQ(stat((install_ / "quorbital").c_str(), &info), 0);
  // The mask 07777 includes the set-id bits; 0777 would hide them. 04755 and 02755 must both come
  // out as 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((install_ / "tool").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// One refused archive: name becomes the end of the test name, and sentence is the exact error
// expected.
struct UnsafeCase {
  const char* name;
  std::vector<ArchiveEntry> entries;
  const char* sentence;
};

class UnsafeUpdateArchives : public UpdateInstall, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeUpdateArchives, AreRefusedWholeAndLeaveTheFolderUntouched) {
  // Taken before the install, so any change to the old files, however small, shows in the
  // comparison below.
  const auto before = tree_of(install_);
  testing::write_tar_gz(archive_, GetParam().entries);
  auto installed = install_update_archive(archive_, install_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), GetParam().sentence);
  EXPECT_EQ(tree_of(install_), before);
  // Resolved from the install folder, "../escaped", "lib/../../escaped" and "link/escaped" would
  // all land at this path.
  EXPECT_FALSE(fs::exists(root_ / "escaped"));
  expect_nothing_left_beside();
}

// An acceptable entry that comes first in most cases, so an archive must be refused even when its
// beginning is fine. Listed twice, it makes the duplicate case.
const ArchiveEntry kGoodFile{"quorbital", EntryKind::file, "new program", 0755};

// The lambda at the end names each test after its case, so the names must be unique and hold only
// letters, digits and underscores. Where a file follows a link, the expected sentence names the
// link, the earlier of the two entries.
INSTANTIATE_TEST_SUITE_P(
    Entries, UnsafeUpdateArchives,
    ::testing::Values(
        UnsafeCase{"parent_path", {kGoodFile, {"../escaped", EntryKind::file, "x"}},
                   "The update archive cannot be installed: the entry ../escaped climbs out of the folder."},
        UnsafeCase{"inner_parent_path", {kGoodFile, {"lib/../../escaped", EntryKind::file, "x"}},
                   "The update archive cannot be installed: the entry lib/../../escaped climbs out of the folder."},
        UnsafeCase{"absolute_path", {kGoodFile, {"/tmp/escaped", EntryKind::file, "x"}},
                   "The update archive cannot be installed: the entry /tmp/escaped has an absolute path."},
        UnsafeCase{"symlink", {kGoodFile, {"lib", EntryKind::symlink, "/etc"}},
                   "The update archive cannot be installed: the entry lib is a link."},
        UnsafeCase{"symlink_then_file_through_it",
                   {{"link", EntryKind::symlink, ".."}, {"link/escaped", EntryKind::file, "x"}},
                   "The update archive cannot be installed: the entry link is a link."},
        UnsafeCase{"hardlink", {kGoodFile, {"copy", EntryKind::hardlink, "quorbital"}},
                   "The update archive cannot be installed: the entry copy is a link."},
        UnsafeCase{"fifo", {kGoodFile, {"pipe", EntryKind::fifo, ""}},
                   "The update archive cannot be installed: the entry pipe is neither a file nor a folder."},
        UnsafeCase{"duplicate_file", {kGoodFile, kGoodFile},
                   "The update archive cannot be installed: the entry quorbital appears twice."},
        UnsafeCase{"empty", {}, "The update archive cannot be installed: it is empty."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateInstall, RefuseAFileThatIsNoArchive) {
  std::ofstream(archive_) << "plain text, not gzip";
  auto installed = install_update_archive(archive_, install_);
  ASSERT_FALSE(installed);
  // The error text is left open here; what counts is that the old program survives.
  EXPECT_EQ(tree_of(install_).at("quorbital"), "old program");
  expect_nothing_left_beside();
}

TEST_F(UpdateInstall, SayWhenTheFolderIsNotWritable) {
  // Permission bits do not stop the superuser, so the install would not fail as expected.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  testing::write_tar_gz(archive_, {kGoodFile});
  // The parent folder loses write permission, not the install folder itself, yet the update must
  // still be refused: replacing a folder means changing entries in its parent.
  fs::permissions(root_, fs::perms::owner_write, fs::perm_options::remove);
  auto installed = install_update_archive(archive_, install_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "This copy of Quorbital cannot update itself: its folder is not writable.");
}

}  // namespace
}  // namespace qb
