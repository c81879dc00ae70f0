#pragma once
// The runtime authority over the shell modules: which window may call which module operation, and
// with which URL scope. Pages reach modules only through it; the core's own calls do not.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell/permission_tables.hpp"

namespace qb {

// What a granted operation may reach: its scope, or none for an operation without one.
struct ScopeView {
  const UrlScope* scope = nullptr;
};

class PermissionAuthority {
 public:
  explicit PermissionAuthority(const PermissionTables& tables) : tables_(tables) {}

  // Grants a call from an application page of the window `window_label`, or answers the one
  // sentence of the refusal, which names module, operation and window.
  Result<ScopeView> authorize(std::string_view window_label, std::string_view module,
                              std::string_view operation) const;

  // The scope of a granted operation; null when it has none or is not granted.
  const UrlScope* scope_of(std::string_view module, std::string_view operation) const;

  bool module_has_operation(std::string_view module, std::string_view operation) const;

 private:
  const GrantedOperation* find_grant(std::string_view module, std::string_view operation) const;

  const PermissionTables& tables_;
};

// The authority over the tables generated into the program.
const PermissionAuthority& permission_authority();

// The answer of a granted operation that this platform does not carry.
std::string not_available_sentence(std::string_view module, std::string_view operation);

}  // namespace qb
