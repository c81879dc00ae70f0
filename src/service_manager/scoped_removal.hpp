#pragma once
// A temporary file or directory that is deleted, with everything in it, when its owner goes
// away; a failure to delete is ignored.

#include <filesystem>
#include <utility>

namespace qb {

class ScopedRemoval {
 public:
  explicit ScopedRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  ~ScopedRemoval() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedRemoval(const ScopedRemoval&) = delete;
  ScopedRemoval& operator=(const ScopedRemoval&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qb
