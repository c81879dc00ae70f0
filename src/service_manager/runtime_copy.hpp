#pragma once
// Copying runtime directories: a whole bundled runtime, and the merge of a runtime's model files
// into the shared model directory.

#include <filesystem>

#include "base/result.hpp"

namespace qb {

// Copies regular files (contents and permission bits) and directories, recursively; any other
// kind of entry ends the copy with "Bundled runtime contains an unsupported file type". What was
// copied before a failure stays for the caller to remove.
Result<void> copy_service_directory(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies regular files that do not exist in the destination yet, merging directories
// recursively; existing names and other kinds of entry are left alone.
Result<void> copy_missing_model_files(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace qb
