#pragma once
// Reading a static web build: every file compressed, every script's digest computed.

#include <filesystem>

#include "base/result.hpp"
#include "web_embed/web_tables.hpp"

namespace qb::tools {

// All regular files below `root`, recursively. Compression runs on all cores.
Result<WebTables> read_web_build(const std::filesystem::path& root);

}  // namespace qb::tools
