#pragma once
// Building the perfect hash that the stored-asset tables are laid out by (see platform/shell/web_assets.hpp).

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qb::tools {

struct BuiltPathIndex {
  std::vector<std::uint32_t> bucket_seeds;
  std::vector<std::size_t> slot_of_path;  // slot_of_path[i]: where paths[i] goes in the table
};

// A collision-free placement of `paths` (distinct) in a table of exactly paths.size() slots.
Result<BuiltPathIndex> build_path_index(const std::vector<std::string>& paths);

}  // namespace qb::tools
