/*
 * Opens libarchive at run time and fills a table of its functions, so callers go through pointers
 * instead of linking to the library. The first load_libarchive call does the work; later calls
 * share the stored outcome.
 */
#include "platform/system/libarchive.hpp"

#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

// Keeps the open handle together with the addresses taken from it, so both have the same lifetime.
struct LoadedLibarchive {
  SharedLibrary library;
  Libarchive functions;
};

// All or nothing: one missing symbol fails the whole load, so a table that is handed out has no
// null entries.
Result<LoadedLibarchive> open_libarchive() {
  auto library = SharedLibrary::open("libarchive.so.13");
  if (!library) return std::move(library).take_error();
  Libarchive f{};
  QB_TRY(library->bind("archive_read_new", f.read_new));
  QB_TRY(library->bind("archive_read_free", f.read_free));
  QB_TRY(library->bind("archive_read_support_filter_gzip", f.read_support_filter_gzip));
  QB_TRY(library->bind("archive_read_support_filter_bzip2", f.read_support_filter_bzip2));
  QB_TRY(library->bind("archive_read_support_format_tar", f.read_support_format_tar));
  QB_TRY(library->bind("archive_read_open_filename", f.read_open_filename));
  QB_TRY(library->bind("archive_read_open_memory", f.read_open_memory));
  QB_TRY(library->bind("archive_read_next_header", f.read_next_header));
  QB_TRY(library->bind("archive_filter_count", f.filter_count));
  QB_TRY(library->bind("archive_filter_code", f.filter_code));
  QB_TRY(library->bind("archive_read_data_block", f.read_data_block));
  QB_TRY(library->bind("archive_read_data", f.read_data));
  QB_TRY(library->bind("archive_error_string", f.error_string));
  QB_TRY(library->bind("archive_entry_pathname", f.entry_pathname));
  QB_TRY(library->bind("archive_entry_hardlink", f.entry_hardlink));
  QB_TRY(library->bind("archive_entry_symlink", f.entry_symlink));
  QB_TRY(library->bind("archive_entry_filetype", f.entry_filetype));
  QB_TRY(library->bind("archive_entry_perm", f.entry_perm));
  return LoadedLibarchive{std::move(library).value(), f};
}

}  // namespace

Result<const Libarchive*> load_libarchive() {
  // Initialised once even when several threads arrive together. A failure is stored as well, so
  // later calls repeat the same error without trying again.
  static const Result<LoadedLibarchive> loaded = open_libarchive();
  if (!loaded) return fail(loaded.error());
  return &loaded->functions;
}

}  // namespace qb
