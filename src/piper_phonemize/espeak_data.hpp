#pragma once
// The espeak-ng data set stored in the program, unpacked on first use into
// "piper-phonemize-espeak-ng-data" inside a folder only this user can write: $XDG_RUNTIME_DIR, or
// else "quorbital-<uid>" (0700) in the system temporary directory. A complete unpack is marked by
// ".extraction-complete" ("ready") and ".archive-sha256" (the stored archive's digest); it is
// reused while both, "phontab" and "ru_dict" are there and the digest is the program's, and
// replaced whole otherwise.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace qb::piper_phonemize {

inline constexpr const char* kEspeakDataFolder = "piper-phonemize-espeak-ng-data";

// The bzip2-compressed tar archive built into the program.
std::span<const unsigned char> embedded_espeak_data();

// The folder that holds the data folder: `runtime_dir` when it is set, absolute and a real
// directory of `uid` that nobody else may write, else "quorbital-<uid>" in `temp_dir`, created
// 0700 when missing and accepted on the same terms; else "Failed to create temp directory".
Result<std::filesystem::path> private_data_parent(const std::optional<std::string>& runtime_dir,
                                                  const std::filesystem::path& temp_dir, uid_t uid);

// The unpacked "espeak-ng-data" directory below `parent`, unpacking `archive` first unless a
// complete unpack of the same archive is there; or the sentence of the step that failed.
Result<std::filesystem::path> prepare_espeak_data(std::span<const unsigned char> archive,
                                                  const std::filesystem::path& parent);

}  // namespace qb::piper_phonemize
