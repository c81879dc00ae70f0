#pragma once
// Installing a verified update archive (.tar.gz) over the program's install folder. The files are
// written by this code into a staging folder beside the install folder (regular files and folders
// only, relative paths that stay inside, no links, set-id bits cleared); the two folders are then
// swapped by rename, and the old one is put back when the swap fails part-way.

#include <filesystem>

#include "base/result.hpp"

namespace qb {

inline constexpr const char* kUpdateFolderNotWritable =
    "This copy of Quorbital cannot update itself: its folder is not writable.";
// A program started from its CMake build folder would have the whole build replaced.
inline constexpr const char* kUpdateFromBuildFolder =
    "This copy of Quorbital runs from its build folder and cannot update itself: an update would replace the build.";

// The archive's top level becomes the new content of `install_dir`. An unsafe entry refuses the
// whole archive and leaves `install_dir` untouched; so does an `install_dir` that is a build folder.
Result<void> install_update_archive(const std::filesystem::path& archive, const std::filesystem::path& install_dir);

}  // namespace qb
