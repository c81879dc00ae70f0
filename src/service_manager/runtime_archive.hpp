#pragma once
// Unpacks a verified runtime archive (gzip-compressed tar) into a new version directory. The
// archive is only read by libarchive; every entry is written here, beneath the staging
// directory through directory descriptors that never follow a link, with fixed modes (0755 for
// directories, 0644 for files, 0755 for the top-level "quorbital"). Only directories and regular
// files are accepted. The finished tree reaches service-runtime/versions by one rename.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace qb {

// The version directory, or the first failure ("Invalid local service runtime version",
// "Runtime archive contains an unsafe path", "Runtime archive contains an unsupported link or
// file type", "Runtime archive does not contain the expected service executable", "Existing
// runtime version {} is incomplete", a reader's or the system's text). An existing complete
// version directory is kept as it is. The staging directory is gone on every outcome.
Result<std::filesystem::path> install_verified_runtime_archive(const std::filesystem::path& archive,
                                                               const std::filesystem::path& app_data_dir,
                                                               std::string_view version);

// Sets the mode 0755 on an existing file; the metadata error when there is none.
Result<void> set_executable_permissions(const std::filesystem::path& path);

}  // namespace qb
