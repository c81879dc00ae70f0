// qb_permissions_gen: turns the capability and the module manifests into the permission tables.
//
//   qb_permissions_gen <capabilities.json> <output .cpp> <manifest.json>...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "permissions/permission_set.hpp"
#include "permissions/permission_tables_writer.hpp"

namespace {

// The error already holds the path, so run passes it on unchanged and adds the path only to errors
// about the content.
qb::Result<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return qb::fail(fmt::format("Could not open {}.", path));
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Manifests, from argv[3] on, are added before the capability because add_capability looks up each
// granted module and operation in them. The output is opened last, so input that is refused leaves
// an earlier output file untouched.
qb::Result<void> run(int argc, char** argv) {
  qb::tools::PermissionSet set;
  for (int i = 3; i < argc; ++i) {
    auto manifest = read_text(argv[i]);
    if (!manifest) return std::move(manifest).take_error();
    if (auto added = qb::tools::add_manifest(set, *manifest); !added) {
      return qb::fail(fmt::format("{}: {}", argv[i], added.error()));
    }
  }
  auto capability = read_text(argv[1]);
  if (!capability) return std::move(capability).take_error();
  if (auto added = qb::tools::add_capability(set, *capability); !added) {
    return qb::fail(fmt::format("{}: {}", argv[1], added.error()));
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << qb::tools::permission_tables_source(set);
  // Without the flush, a failed write could go unnoticed until the destructor, which reports
  // nothing.
  if (!out.flush()) return qb::fail(fmt::format("Could not write {}.", argv[2]));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Manifests are optional here, but without them a capability that grants something is refused
  // for an unknown module.
  if (argc < 3) {
    std::fputs("Usage: qb_permissions_gen <capabilities.json> <output .cpp> <manifest.json>...\n", stderr);
    return 2;
  }
  auto result = run(argc, argv);
  if (!result) {
    std::fprintf(stderr, "qb_permissions_gen: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
