#pragma once
// libarchive, loaded when the program first unpacks an archive.

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "base/result.hpp"

namespace qb {

struct Libarchive {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_filter_gzip) read_support_filter_gzip;
  decltype(&archive_read_support_filter_bzip2) read_support_filter_bzip2;
  decltype(&archive_read_support_format_tar) read_support_format_tar;
  decltype(&archive_read_open_filename) read_open_filename;
  decltype(&archive_read_open_memory) read_open_memory;
  decltype(&archive_read_next_header) read_next_header;
  decltype(&archive_filter_count) filter_count;
  decltype(&archive_filter_code) filter_code;
  decltype(&archive_read_data_block) read_data_block;
  decltype(&archive_read_data) read_data;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_symlink) entry_symlink;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_perm) entry_perm;
};

// The library, loaded once for the process; or why it cannot be.
Result<const Libarchive*> load_libarchive();

// A reader, freed by the library that made it.
struct ArchiveReadFree {
  const Libarchive* libarchive;
  void operator()(archive* reader) const { libarchive->read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

// A reader of gzip-compressed tar archives and nothing else; null when the library has no memory.
inline ArchiveReader make_tar_gz_reader(const Libarchive& libarchive) {
  ArchiveReader reader(libarchive.read_new(), ArchiveReadFree{&libarchive});
  if (!reader) return reader;
  libarchive.read_support_filter_gzip(reader.get());
  libarchive.read_support_format_tar(reader.get());
  return reader;
}

// A reader of bzip2-compressed tar archives and nothing else; null when the library has no memory.
inline ArchiveReader make_tar_bz2_reader(const Libarchive& libarchive) {
  ArchiveReader reader(libarchive.read_new(), ArchiveReadFree{&libarchive});
  if (!reader) return reader;
  libarchive.read_support_filter_bzip2(reader.get());
  libarchive.read_support_format_tar(reader.get());
  return reader;
}

}  // namespace qb
