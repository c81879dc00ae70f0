#pragma once
// The capability and the module manifests as the generator reads them, checked against each other.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qb::tools {

struct ScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::vector<std::string> window_labels;
  bool local_content_only = true;
  std::map<std::string, std::vector<std::string>> manifests;  // module -> every operation, sorted
  // module -> granted operation -> its scope, if any
  std::map<std::string, std::map<std::string, std::optional<ScopePatterns>>> granted;
};

// Reads one manifest ({"module": name, "operations": [...]}) into `set`.
Result<void> add_manifest(PermissionSet& set, std::string_view manifest_json);

// Reads the capability into `set`; every granted operation must be in its module's manifest, and
// every scope must belong to a granted operation. Call after the manifests are added.
Result<void> add_capability(PermissionSet& set, std::string_view capability_json);

}  // namespace qb::tools
