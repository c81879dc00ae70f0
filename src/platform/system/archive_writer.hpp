#pragma once
// Writes the entries of an archive that libarchive reads, below a directory, through directory
// descriptors that never follow a link, with fixed modes (0755 for directories, 0644 for files).
// Only directories and regular files are accepted; a path that is rooted or climbs with ".."
// is refused before anything of it is written.

#include <optional>
#include <string>
#include <vector>

#include "platform/system/libarchive.hpp"
#include "base/result.hpp"

namespace qb {

// The sentences the caller answers for each refusal.
struct ArchiveWriterSentences {
  std::string unsafe_path;
  std::string unsupported_entry;
  std::string escaped;
  std::string unreadable;
};

// The one compression layer the caller expects over the tar, and its sentence for any other:
// libarchive passes an uncompressed stream through when a filter is enabled, and would unwrap a
// doubled layer too.
struct ArchiveLayer {
  int filter;
  std::string mismatch;
};

// Every remaining entry of `reader` written below the open directory `root`; the first failure
// (one of `sentences`, the reader's text or the system's). With `layer`, the stream's filters are
// checked once the first header is read, before anything is written.
Result<void> write_archive_entries(const Libarchive& libarchive, struct archive* reader, int root,
                                   const ArchiveWriterSentences& sentences,
                                   const std::optional<ArchiveLayer>& layer = std::nullopt);

// The sentences answered when one chosen entry cannot be written: its file (or a folder above it)
// not created, or its data not copied.
struct ArchiveFileSentences {
  std::string create_failed;
  std::string copy_failed;
};

// The data of the entry just read from `reader` written as the regular file named by
// `components` (plain names) below the open directory `root`, creating the missing directories
// above it, with the same modes and never following a link.
Result<void> write_archive_file(const Libarchive& libarchive, struct archive* reader, int root,
                                const std::vector<std::string>& components, const ArchiveFileSentences& sentences);

}  // namespace qb
