/*
 * Reads module manifests and a capability from JSON into one PermissionSet and refuses a
 * capability that goes beyond the manifests. add_manifest runs once per module and stores its
 * operations sorted; add_capability then checks each grant against them and ends with add_scopes,
 * which attaches URL patterns to operations already granted. Errors travel back as failed Results
 * whose text names the module, operation or list concerned. A failed add_capability may leave the
 * set partly filled, so the set must not be used after it.
 */
#include "permissions/permission_set.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qb::tools {
namespace {

using nlohmann::json;

// The set finds duplicates while the vector keeps the order of the input. A key missing from the
// caller's object arrives here as null and gets the "must be a list" error; an empty list passes,
// and the caller decides whether that is allowed.
Result<std::vector<std::string>> unique_strings(const json& value, std::string_view what) {
  if (!value.is_array()) return fail(fmt::format("{} must be a list of names.", what));
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& item : value) {
    if (!item.is_string() || item.get<std::string>().empty()) {
      return fail(fmt::format("{} must hold only non-empty names.", what));
    }
    if (!seen.insert(item.get<std::string>()).second) {
      return fail(fmt::format("{} names {} twice.", what, item.get<std::string>()));
    }
    names.push_back(item.get<std::string>());
  }
  return names;
}

Result<json> parse_object(std::string_view text, std::string_view what) {
  // With exceptions turned off, malformed text yields a discarded value instead of throwing. The
  // object check matters to the callers, because value() throws on anything that is not an object.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return fail(fmt::format("The {} is not a JSON object.", what));
  return value;
}

Result<std::vector<std::string>> patterns(const json& scope, const char* key, std::string_view where) {
  auto found = scope.find(key);
  // A missing list counts as an empty one, so a scope may give only allow or only deny.
  if (found == scope.end()) return std::vector<std::string>{};
  auto list = unique_strings(*found, fmt::format("The {} list of the scope of {}", key, where));
  if (!list) return list;
  for (const auto& pattern : *list) {
    if (pattern.find(':') == std::string::npos) {
      return fail(fmt::format("The scope of {} has the pattern {} without a scheme.", where, pattern));
    }
  }
  return list;
}

Result<void> add_scopes(PermissionSet& set, const json& scopes) {
  if (!scopes.is_array()) return fail("The capability's scopes must be a list.");
  for (const auto& scope : scopes) {
    // On a const json, operator[] needs the key to exist, so contains has to come first in each
    // pair of tests.
    if (!scope.is_object() || !scope.contains("module") || !scope["module"].is_string() ||
        !scope.contains("operation") || !scope["operation"].is_string()) {
      return fail("Every scope needs a module and an operation.");
    }
    const std::string module = scope["module"], operation = scope["operation"];
    const std::string where = module + "." + operation;
    auto module_grants = set.granted.find(module);
    // The grants must be complete by now. With only http.fetch granted, a scope for
    // http.fetch_send stops here, and the operator[] below can never create a grant by accident.
    if (module_grants == set.granted.end() || !module_grants->second.contains(operation)) {
      return fail(fmt::format("The scope of {} belongs to an operation that is not granted.", where));
    }
    auto& slot = module_grants->second[operation];
    // add_capability leaves each slot empty, so a filled one means that an earlier scope named the
    // same operation.
    if (slot) return fail(fmt::format("{} has two scopes.", where));
    auto allow = patterns(scope, "allow", where);
    if (!allow) return std::move(allow).take_error();
    auto deny = patterns(scope, "deny", where);
    if (!deny) return std::move(deny).take_error();
    slot = ScopePatterns{std::move(*allow), std::move(*deny)};
  }
  return {};
}

}  // namespace

Result<void> add_manifest(PermissionSet& set, std::string_view manifest_json) {
  auto manifest = parse_object(manifest_json, "module manifest");
  if (!manifest) return std::move(manifest).take_error();
  auto module = manifest->find("module");
  if (module == manifest->end() || !module->is_string() || module->get<std::string>().empty()) {
    return fail("A module manifest needs the module's name.");
  }
  const std::string name = *module;
  if (set.manifests.contains(name)) return fail(fmt::format("The module {} has two manifests.", name));
  auto operations = unique_strings(manifest->value("operations", json()), fmt::format("The manifest of {}", name));
  if (!operations) return std::move(operations).take_error();
  // add_capability uses binary_search on this list, which gives right answers only when it is
  // sorted.
  std::sort(operations->begin(), operations->end());
  // The set is changed only here, after every check, so a refused manifest leaves it as it was.
  set.manifests.emplace(name, std::move(*operations));
  return {};
}

Result<void> add_capability(PermissionSet& set, std::string_view capability_json) {
  auto capability = parse_object(capability_json, "capability");
  if (!capability) return std::move(capability).take_error();
  auto windows = unique_strings(capability->value("windows", json()), "The capability's windows");
  if (!windows) return std::move(windows).take_error();
  if (windows->empty()) return fail("The capability applies to no window.");
  set.window_labels = std::move(*windows);
  if (capability->value("content", std::string()) != "local") {
    return fail("The capability must be limited to the application's own content (\"content\": \"local\").");
  }
  set.local_content_only = true;

  // value() returns a temporary, which the const reference keeps alive to the end of the function.
  // A missing key gives null and fails the object test.
  const json& operations = capability->value("operations", json());
  if (!operations.is_object()) return fail("The capability's operations must be an object of modules.");
  for (const auto& [module, names] : operations.items()) {
    auto manifest = set.manifests.find(module);
    if (manifest == set.manifests.end()) return fail(fmt::format("The capability grants the unknown module {}.", module));
    auto granted = unique_strings(names, fmt::format("The operations granted of {}", module));
    if (!granted) return std::move(granted).take_error();
    auto& grants = set.granted[module];
    for (const auto& operation : *granted) {
      if (!std::binary_search(manifest->second.begin(), manifest->second.end(), operation)) {
        return fail(fmt::format("The capability grants {}.{}, which the module does not have.", module, operation));
      }
      // Every operation starts without a scope; add_scopes fills in those the capability lists.
      grants.emplace(operation, std::nullopt);
    }
  }
  // Scopes are optional: a missing key becomes an empty list, which add_scopes accepts.
  return add_scopes(set, capability->value("scopes", json::array()));
}

}  // namespace qb::tools
