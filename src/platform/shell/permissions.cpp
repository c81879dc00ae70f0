/*
 * Looks calls up in the generated tables: authorize first checks the window's label, then searches
 * the grants, and hands back the scope stored with the grant. The lookups copy nothing and change
 * nothing, so the tables have to outlive the authority and the scope pointers it gives out.
 */
#include "platform/shell/permissions.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qb {

const GrantedOperation* PermissionAuthority::find_grant(std::string_view module, std::string_view operation) const {
  auto key = [](const GrantedOperation& grant) { return std::pair(grant.module, grant.operation); };
  // A binary search on the pair of module and operation, which works only while the grants are
  // sorted that way. It yields the first grant not below the wanted pair, so equality is checked
  // afterwards.
  auto found = std::lower_bound(tables_.granted.begin(), tables_.granted.end(), std::pair(module, operation),
                                [&](const GrantedOperation& grant, const auto& wanted) { return key(grant) < wanted; });
  if (found == tables_.granted.end() || found->module != module || found->operation != operation) return nullptr;
  return &*found;
}

Result<ScopeView> PermissionAuthority::authorize(std::string_view window_label, std::string_view module,
                                                 std::string_view operation) const {
  const bool known_window = std::find(tables_.window_labels.begin(), tables_.window_labels.end(), window_label) !=
                            tables_.window_labels.end();
  // An unknown window skips the search and gets the same refusal as a missing grant.
  const GrantedOperation* grant = known_window ? find_grant(module, operation) : nullptr;
  if (!grant) return fail(fmt::format("{}.{} is not allowed in window {}.", module, operation, window_label));
  return ScopeView{grant->scope};
}

const UrlScope* PermissionAuthority::scope_of(std::string_view module, std::string_view operation) const {
  const GrantedOperation* grant = find_grant(module, operation);
  return grant ? grant->scope : nullptr;
}

bool PermissionAuthority::module_has_operation(std::string_view module, std::string_view operation) const {
  auto manifest = std::find_if(tables_.manifests.begin(), tables_.manifests.end(),
                               [&](const ModuleManifest& entry) { return entry.module == module; });
  // The operations of a manifest must be sorted by name for this search.
  return manifest != tables_.manifests.end() &&
         std::binary_search(manifest->operations.begin(), manifest->operations.end(), operation);
}

const PermissionAuthority& permission_authority() {
  static const PermissionAuthority authority(permission_tables());
  return authority;
}

std::string not_available_sentence(std::string_view module, std::string_view operation) {
  return fmt::format("{}.{} is not available on this platform.", module, operation);
}

}  // namespace qb
