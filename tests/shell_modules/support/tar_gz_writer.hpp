#pragma once
// Writes .tar.gz archives for tests, including entries a safe installer must refuse.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qb::testing {

enum class EntryKind { file, folder, symlink, hardlink, fifo };

struct ArchiveEntry {
  std::string path;
  EntryKind kind = EntryKind::file;
  std::string content;  // file content, or the link target
  mode_t mode = 0644;
};

void write_tar_gz(const std::filesystem::path& target, const std::vector<ArchiveEntry>& entries);

}  // namespace qb::testing
