/*
 * Remembers allowed paths in one normal form, used both when adding and when asking, so different
 * spellings of a path match. Relative and empty paths are ignored by allow and refused by allows.
 */
#include "platform/modules/fs/allowed_paths.hpp"

namespace qb {

std::filesystem::path normal_absolute_path(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) return {};
  // Works on the text alone, without the disk: /a/./b/../c becomes /a/c, and symbolic links are
  // not resolved.
  return path.lexically_normal();
}

void AllowedPaths::allow(const std::filesystem::path& path) {
  auto normal = normal_absolute_path(path);
  if (normal.empty()) return;
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(normal));
}

bool AllowedPaths::allows(const std::filesystem::path& path) const {
  auto normal = normal_absolute_path(path);
  if (normal.empty()) return false;
  std::lock_guard lock(mutex_);
  return paths_.contains(normal);
}

}  // namespace qb
