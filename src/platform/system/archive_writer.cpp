/*
 * Unpacks archive entries below a directory that the caller keeps open. One public function loops
 * over the headers and the other writes the data of the entry already read under names the caller
 * chose; both go through the same writer class. There a path becomes a list of names, the folders
 * are opened one level at a time from the root, and the file data is pulled from the reader in
 * blocks. The reader is a stream with a position, so an entry's data must be copied before the
 * next header is read. The first failure ends the work, and entries written before it stay.
 */
#include "platform/system/archive_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/system/system_error.hpp"
#include "base/unique_fd.hpp"

namespace qb {
namespace {

constexpr std::size_t kArchiveReadBuffer = 32 * 1024;
constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;

// Borrows the library table, the reader and the sentences without owning them, so all three must
// outlive the writer.
class EntryWriter {
 public:
  EntryWriter(const Libarchive& libarchive, struct archive* reader, const ArchiveWriterSentences& sentences)
      : libarchive_(libarchive), reader_(reader), sentences_(sentences) {}

  Result<void> write(struct archive_entry* entry, int root) {
    const char* raw_path = libarchive_.entry_pathname(entry);
    const auto components = safe_components(raw_path != nullptr ? raw_path : "");
    if (!components) return fail(sentences_.unsafe_path);
    // A hard link can carry the type of a regular file, so the type check alone would let it pass.
    const bool is_link = libarchive_.entry_hardlink(entry) != nullptr || libarchive_.entry_symlink(entry) != nullptr;
    const auto type = libarchive_.entry_filetype(entry);
    if (is_link || (type != AE_IFREG && type != AE_IFDIR)) return fail(sentences_.unsupported_entry);
    // A path such as "./" leaves no names and means the root itself, which already exists and
    // keeps its mode. A file cannot take that place.
    if (components->empty()) {
      if (type != AE_IFDIR) return escaped();
      return {};
    }
    auto parent = open_parent(root, *components);
    if (!parent) return std::move(parent).take_error();
    if (type == AE_IFDIR) {
      auto directory = open_or_create_directory(parent->get(), components->back());
      if (!directory) return std::move(directory).take_error();
      // Sets the mode even when the directory was there before; existing directories that are only
      // passed through on the way to an entry keep theirs.
      if (::fchmod(directory->get(), kDirectoryMode) != 0) return system_error(errno);
      return {};
    }
    return write_regular_file(parent->get(), components->back());
  }

  // The current entry's data as the regular file `components` below `root`.
  Result<void> write_file_at(int root, const std::vector<std::string>& components,
                             const ArchiveFileSentences& file_sentences) const {
    // Calling back() on an empty list would be undefined, so this comes first.
    if (components.empty()) return fail(file_sentences.create_failed);
    auto parent = open_parent(root, components);
    if (!parent) return fail(file_sentences.create_failed);
    auto file = create_regular_file(parent->get(), components.back());
    if (!file) return fail(file_sentences.create_failed);
    // The detailed error from below is dropped in favour of the caller's sentence. The descriptor
    // moves into the copy, which closes it.
    if (!copy_entry_data(std::move(file).value())) return fail(file_sentences.copy_failed);
    return {};
  }

  Error reader_error() const {
    const char* text = libarchive_.error_string(reader_);
    return fail(text != nullptr ? text : sentences_.unreadable);
  }

 private:
  // The entry's names without "." and empty parts; none when a part climbs out or the path is
  // rooted.
  static std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    // The bound is inclusive so that the text after the last slash is a part too. "a//./b/" yields
    // "a", "", ".", "b" and "", of which "a" and "b" are kept.
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string_view part = path.substr(start, end - start);
      // Whole parts are compared: "a/../b" is refused although it would stay inside, while "..a"
      // is an ordinary name.
      if (part == "..") return std::nullopt;
      if (!part.empty() && part != ".") components.emplace_back(part);
      start = end + 1;
    }
    return components;
  }

  // A single name that stays inside the directory it is looked up in.
  static bool is_plain_name(const std::string& name) {
    // Names given to write_file_at do not pass through safe_components. A slash in one would make
    // openat walk several levels, and O_NOFOLLOW guards just the last of them.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  }

  Error escaped() const { return fail(sentences_.escaped); }

  // Opens the directory `name` inside `parent`, creating it (0755) when missing, as the parent of
  // a deeper entry or as an entry itself; never follows a link.
  Result<UniqueFd> open_or_create_directory(int parent, const std::string& name) const {
    if (!is_plain_name(name)) return escaped();
    const bool created = ::mkdirat(parent, name.c_str(), kDirectoryMode) == 0;
    // EEXIST says nothing about what is there; the open below accepts it only if it is a real
    // directory.
    if (!created && errno != EEXIST) return system_error(errno);
    UniqueFd directory(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) return errno == ELOOP ? escaped() : system_error(errno);
    // The file-creation mask must not narrow the mode.
    if (created && ::fchmod(directory.get(), kDirectoryMode) != 0) return system_error(errno);
    return directory;
  }

  // The directory that holds the entry's last component, walked down from `root`.
  Result<UniqueFd> open_parent(int root, const std::vector<std::string>& components) const {
    // Works on a duplicate, so that replacing `current` on the way down does not close the
    // caller's root.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current) return system_error(errno);
    // Stops before the last name: for "a", "b", "c" it opens "a" and then "b" and returns "b".
    // With a single name it returns the duplicate of the root.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
      auto next = open_or_create_directory(current.get(), components[i]);
      if (!next) return std::move(next).take_error();
      current = std::move(next).value();
    }
    return current;
  }

  // A write may take fewer bytes than asked: if 20000 of 32768 are taken, the next round offers
  // the remaining 12768.
  static Result<void> write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t written = ::write(fd, bytes, count);
      if (written < 0) {
        if (errno == EINTR) continue;
        return system_error(errno);
      }
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
    return {};
  }

  Result<void> write_regular_file(int parent, const std::string& name) const {
    auto file = create_regular_file(parent, name);
    if (!file) return std::move(file).take_error();
    return copy_entry_data(std::move(file).value());
  }

  Result<UniqueFd> create_regular_file(int parent, const std::string& name) const {
    if (!is_plain_name(name)) return escaped();
    // O_TRUNC empties an existing file, so when a path occurs twice the later entry replaces the
    // earlier one.
    UniqueFd file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!file) return errno == ELOOP ? escaped() : system_error(errno);
    // The mode given to openat applies only to a new file and is narrowed by the creation mask;
    // this sets it in both cases.
    if (::fchmod(file.get(), kFileMode) != 0) return system_error(errno);
    return file;
  }

  Result<void> copy_entry_data(UniqueFd file) const {
    std::array<char, kArchiveReadBuffer> buffer;
    for (;;) {
      const la_ssize_t count = libarchive_.read_data(reader_, buffer.data(), buffer.size());
      if (count == 0) break;
      // Negative counts are libarchive statuses, warnings included, so data is treated more
      // strictly than headers are.
      if (count < 0) return reader_error();
      QB_TRY(write_all(file.get(), buffer.data(), static_cast<std::size_t>(count)));
    }
    // Closed by hand because a delayed write error may surface only here, and the destructor could
    // not report it.
    if (!file.close()) return system_error(errno);
    return {};
  }

  const Libarchive& libarchive_;
  struct archive* reader_;
  const ArchiveWriterSentences& sentences_;
};

// The plain byte source counts as a filter of its own: one compression layer gives 2, an
// uncompressed stream 1 and a doubled layer 3.
bool has_only_layer(const Libarchive& libarchive, struct archive* reader, int filter) {
  return libarchive.filter_count(reader) == 2 && libarchive.filter_code(reader, 0) == filter &&
         libarchive.filter_code(reader, 1) == ARCHIVE_FILTER_NONE;
}

}  // namespace

Result<void> write_archive_file(const Libarchive& libarchive, struct archive* reader, int root,
                                const std::vector<std::string>& components, const ArchiveFileSentences& sentences) {
  // The writer keeps a reference to these sentences, so they need a named object that lives
  // through the call.
  const ArchiveWriterSentences writer_sentences{sentences.create_failed, sentences.create_failed,
                                                sentences.create_failed, sentences.copy_failed};
  return EntryWriter(libarchive, reader, writer_sentences).write_file_at(root, components, sentences);
}

Result<void> write_archive_entries(const Libarchive& libarchive, struct archive* reader, int root,
                                   const ArchiveWriterSentences& sentences, const std::optional<ArchiveLayer>& layer) {
  EntryWriter writer(libarchive, reader, sentences);
  for (bool first = true;; first = false) {
    struct archive_entry* entry = nullptr;
    const int status = libarchive.read_next_header(reader, &entry);
    // Checked before the status, so a wrong layer answers with its own sentence even if the first
    // header failed or the archive is empty.
    if (first && layer && !has_only_layer(libarchive, reader, layer->filter)) return fail(layer->mismatch);
    if (status == ARCHIVE_EOF) return {};
    // A damaged header (RETRY) ends the unpacking like a fatal one; only a warning goes on.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return writer.reader_error();
    QB_TRY(writer.write(entry, root));
  }
}

}  // namespace qb
