/*
 * Copies directory trees by plain recursion, with one walker that hands each entry and its
 * link-free type to a callback. The two public functions are such callbacks: they create the
 * destination, then treat files, subdirectories and other kinds by their own rule, calling
 * themselves for a subdirectory. The full copy overwrites files and refuses other kinds, while the
 * model merge keeps what is there and skips them. The first error travels back up through each
 * level of the recursion and ends the copy.
 */
#include "service_manager/runtime_copy.hpp"

#include "service_manager/service_files.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

Result<void> copy_file_with_permissions(const fs::path& source, const fs::path& destination, fs::copy_options options) {
  std::error_code error;
  fs::copy_file(source, destination, options, error);
  if (error) return system_error(error);
  return {};
}

// Calls `visit` with each entry of `directory` and its kind (links not followed); the first
// failure ends the walk.
template <class Visit>
Result<void> for_each_entry(const fs::path& directory, Visit&& visit) {
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return system_error(error);
  for (const fs::directory_entry& entry : entries) {
    // A symbolic link is reported as a link, not as its target, so it matches neither the regular
    // nor the directory case in the callbacks.
    const fs::file_status status = entry.symlink_status(error);
    if (error) return system_error(error);
    QB_TRY(visit(entry.path(), status.type()));
  }
  return {};
}

}  // namespace

Result<void> copy_service_directory(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return system_error(error);
  return for_each_entry(source, [&](const fs::path& entry, fs::file_type type) -> Result<void> {
    const fs::path target = destination / entry.filename();
    if (type == fs::file_type::regular) return copy_file_with_permissions(entry, target, fs::copy_options::overwrite_existing);
    if (type == fs::file_type::directory) return copy_service_directory(entry, target);
    return fail("Bundled runtime contains an unsupported file type");
  });
}

Result<void> copy_missing_model_files(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  // An existing directory is no error here, which is what lets the merge descend into folders that
  // both sides have.
  fs::create_directories(destination, error);
  if (error) return system_error(error);
  return for_each_entry(source, [&](const fs::path& entry, fs::file_type type) -> Result<void> {
    const fs::path target = destination / entry.filename();
    if (type == fs::file_type::regular) {
      std::error_code probe;
      // The probe looks at the name itself, so even a link whose target is gone counts as present
      // and is kept.
      if (fs::exists(fs::symlink_status(target, probe))) return {};
      // Without an overwrite option the copy fails if the name has appeared since the probe,
      // rather than replacing that file.
      return copy_file_with_permissions(entry, target, fs::copy_options::none);
    }
    if (type == fs::file_type::directory) return copy_missing_model_files(entry, target);
    return {};
  });
}

}  // namespace qb
