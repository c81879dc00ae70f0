#include "permissions/permission_tables_writer.hpp"

#include <fmt/format.h>

#include "support/cpp_literal.hpp"

namespace qb::tools {
namespace {

std::string name_list(std::string_view variable, const std::vector<std::string>& names) {
  // An empty array is not C++; a list without entries is an empty span instead.
  if (names.empty()) return fmt::format("constexpr std::span<const std::string_view> {}{{}};\n", variable);
  std::string text = fmt::format("constexpr std::string_view {}[] = {{", variable);
  for (const auto& name : names) text += fmt::format("\n    {},", cpp_string_view(name));
  return text + "\n};\n";
}

}  // namespace

std::string permission_tables_source(const PermissionSet& set) {
  std::string out =
      "// Generated from config/capabilities.json and the module manifests. Do not edit.\n"
      "#include \"platform/shell/permission_tables.hpp\"\n\n"
      "namespace qb {\nnamespace {\n\n";
  out += name_list("kWindowLabels", set.window_labels);

  std::size_t module_index = 0;
  for (const auto& [module, operations] : set.manifests) {
    out += name_list(fmt::format("kManifest{}", module_index++), operations);
  }
  out += "constexpr ModuleManifest kManifests[] = {\n";
  module_index = 0;
  for (const auto& [module, operations] : set.manifests) {
    out += fmt::format("    {{{}, kManifest{}}},\n", cpp_string_view(module), module_index++);
  }
  out += "};\n";

  std::size_t scope_index = 0;
  for (const auto& [module, grants] : set.granted) {
    for (const auto& [operation, scope] : grants) {
      if (!scope) continue;
      out += name_list(fmt::format("kScopeAllow{}", scope_index), scope->allow);
      out += name_list(fmt::format("kScopeDeny{}", scope_index), scope->deny);
      out += fmt::format("constexpr UrlScope kScope{0}{{kScopeAllow{0}, kScopeDeny{0}}};\n", scope_index);
      ++scope_index;
    }
  }
  out += "constexpr GrantedOperation kGranted[] = {\n";
  scope_index = 0;
  for (const auto& [module, grants] : set.granted) {
    for (const auto& [operation, scope] : grants) {
      const std::string scope_ref = scope ? fmt::format("&kScope{}", scope_index++) : "nullptr";
      out += fmt::format("    {{{}, {}, {}}},\n", cpp_string_view(module), cpp_string_view(operation), scope_ref);
    }
  }
  out += "};\n\n}  // namespace\n\n";
  out += fmt::format(
      "const PermissionTables& permission_tables() {{\n"
      "  static constexpr PermissionTables tables{{kWindowLabels, {}, kManifests, kGranted}};\n"
      "  return tables;\n"
      "}}\n\n}}  // namespace qb\n",
      set.local_content_only ? "true" : "false");
  return out;
}

}  // namespace qb::tools
