#pragma once
// The permission tables the build generates from config/capabilities.json and the modules' own
// operation manifests (src/platform/modules/<module>/operations.json). Static data, no I/O.

#include <span>
#include <string_view>

namespace qb {

// Every operation a shell module has, granted or not, sorted by name.
struct ModuleManifest {
  std::string_view module;
  std::span<const std::string_view> operations;
};

// An allow list and a deny list of URL patterns for one scoped operation.
struct UrlScope {
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct GrantedOperation {
  std::string_view module;
  std::string_view operation;
  const UrlScope* scope;  // null for an operation without a scope
};

struct PermissionTables {
  std::span<const std::string_view> window_labels;  // windows the capability applies to
  bool local_content_only;                          // only the application's own pages may call
  std::span<const ModuleManifest> manifests;        // sorted by module
  std::span<const GrantedOperation> granted;        // sorted by module, then operation
};

// The tables generated into the program.
const PermissionTables& permission_tables();

}  // namespace qb
