/*
 * Reads and writes small files through POSIX calls and handles their text: checking UTF-8,
 * trimming white space and replacing bytes that cannot be decoded. A local owner closes each
 * descriptor on every return path. System calls interrupted by a signal are repeated, and other
 * failures come back as the system's error. The lossy conversion relies on the strict UTF-8 check
 * for each piece, so the two agree on what is valid.
 */
#include "service_manager/service_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace qb {
namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; false when the close reported an error.
  bool close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not close the same number again, which by
    // then could belong to another file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

// A file that does not exist is a success without a value, while an empty file gives an empty
// string. Other open errors, such as a denied permission, are failures.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return system_error(errno);
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      return std::optional<std::string>(std::move(bytes));
    } else if (errno != EINTR) {
      return system_error(errno);
    }
  }
}

// Truncates the file before writing, so a failure midway leaves it incomplete. A caller that must
// not expose this writes to a temporary name and renames it, as the runtime pointer does.
Result<void> write_file_in_place(const std::filesystem::path& path, std::string_view text) {
  OpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return system_error(errno);
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    // A write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // Closed by hand because some file systems report a failed write only at the close, and the
  // destructor would drop that error.
  if (!file.close()) return system_error(errno);
  return {};
}

// The lead byte gives the length and the smallest code point that needs it. E2 82 AC starts with
// 0x02, grows to 0x82 and then 0x20AC, which is above 0x800 and passes.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t minimum = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, point = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid, and this test also keeps the next loop
    // within bounds.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates. C0 80 decodes to 0, below the
    // minimum of 0x80 for two bytes.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The result is a view into the argument and must not outlive it. For " 1.2.0\n" the first kept
// index is 1 and the last is 5, giving five characters.
std::string_view trim_white_space(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace qb

namespace qb {

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[start]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    // Near the end the piece comes out shorter than asked, which the size test below treats as a
    // broken sequence.
    const auto piece = bytes.substr(start, length);
    if (piece.size() == length && is_valid_utf8(piece)) {
      text += piece;
      start += length;
    } else {
      text += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a valid character right after a bad byte is kept. A lone E2
      // 82 therefore becomes two replacement characters.
      start += 1;
    }
  }
  return text;
}

}  // namespace qb
