#pragma once
// A voice model table read from a JSON file, used in test mode in place of the built-in one so
// downloads reach a server the tests run. It has the built-in ids, names and file names; only the
// addresses, sizes and digests come from the file:
//
//   {"ttsReleaseBase": "https://127.0.0.1:8443/files",
//    "whisper": {"whisper-tiny-en": {"url": "...", "sha256": "...", "size": 1234}},
//    "piper": {"sherpa-piper-amy-low-int8": {"sha256": "...", "archiveSize": 99,
//                                            "lexicon": {"url": "...", "sha256": "...", "size": 5}}},
//    "kokoro": {"url": "...", "sha256": "...", "size": 99},
//    "speechDetector": {"url": "...", "sha256": "...", "size": 99}}
//
// An entry the file leaves out keeps its size but has no address and no digest, so it is never
// fetched.

#include <filesystem>
#include <memory>

#include "base/result.hpp"
#include "voice_models/model_catalog.hpp"

namespace qb::voice_models {

Result<std::shared_ptr<const VoiceModelTable>> load_voice_model_table(const std::filesystem::path& file);

}  // namespace qb::voice_models
