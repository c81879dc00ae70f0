#pragma once
// A file written beside its target under a temporary name and renamed over the target when
// complete, so a reader never sees half of it and a failure leaves the old file intact.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace qb {

class ReplacingFile {
 public:
  static Result<ReplacingFile> create(const std::filesystem::path& target);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();  // an unfinished file is removed

  Result<void> write(std::string_view bytes);
  // Flushes the data and renames it over the target.
  Result<void> finish();

 private:
  ReplacingFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd);
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
};

}  // namespace qb
