#pragma once
// Deletes a file, or a directory with everything beneath it, however deep: the walk holds at
// most three descriptors at any depth and never follows a link (a link is deleted as itself).

#include <filesystem>

namespace qb {

// Stops quietly at the first entry it cannot delete, leaving the rest in place.
void remove_tree_quietly(const std::filesystem::path& path);

}  // namespace qb
