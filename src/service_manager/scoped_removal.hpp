#pragma once
// A temporary file or directory that is deleted, with everything in it, when its owner goes
// away, however deep the tree; a failure to delete is ignored.

#include <filesystem>
#include <utility>

#include "service_manager/tree_removal.hpp"

namespace qb {

class ScopedRemoval {
 public:
  explicit ScopedRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  ~ScopedRemoval() { remove_tree_quietly(path_); }
  ScopedRemoval(const ScopedRemoval&) = delete;
  ScopedRemoval& operator=(const ScopedRemoval&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qb
