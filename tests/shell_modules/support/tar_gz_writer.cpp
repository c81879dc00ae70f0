/*
 * Writes a gzip-compressed tar file with libarchive, one entry after another in the order given.
 * Paths and link targets are passed on as they stand, so a test can ask for "../", an absolute
 * path or the same name twice.
 */
#include "support/tar_gz_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

namespace qb::testing {

void write_tar_gz(const std::filesystem::path& target, const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  if (archive_write_open_filename(writer.get(), target.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("the test archive could not be created");
  }
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_perm(entry.get(), item.mode);
    switch (item.kind) {
      case EntryKind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size is part of the header, so it must be known before the header is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case EntryKind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case EntryKind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
      // A hard link is a regular-file entry that names its target, so no size is set and no data
      // follows.
      case EntryKind::hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.content.c_str());
        break;
      case EntryKind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    archive_write_header(writer.get(), entry.get());
    // For links the content is the target, already stored in the header; writing it as data too
    // would be wrong.
    if (item.kind == EntryKind::file && !item.content.empty()) {
      archive_write_data(writer.get(), item.content.data(), item.content.size());
    }
  }
  archive_write_close(writer.get());
}

}  // namespace qb::testing
