#pragma once
// The paths the file-access module may write: only those the user picked in the save dialog.
// Paths are absolute and compared exactly after lexical normalisation. Safe from any thread.

#include <filesystem>
#include <mutex>
#include <set>

namespace qb {

class AllowedPaths {
 public:
  void allow(const std::filesystem::path& path);
  bool allows(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

// The lexically normal form of an absolute path; empty for a relative or empty path.
std::filesystem::path normal_absolute_path(const std::filesystem::path& path);

}  // namespace qb
