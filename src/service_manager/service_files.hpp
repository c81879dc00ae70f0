#pragma once
// Small file operations of the local service store, answering the system's error text
// ("No such file or directory (os error 2)").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"
#include "platform/system/system_error.hpp"

namespace qb {

// The file's bytes; none when the file does not exist; the error for anything else (a directory,
// no permission).
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);
// Creates or truncates the file (0666 before the file-creation mask) and writes `text` into it.
Result<void> write_file_in_place(const std::filesystem::path& path, std::string_view text);

bool is_valid_utf8(std::string_view text);
// The bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
std::string_view trim_white_space(std::string_view text);

}  // namespace qb
