#pragma once
// Writing the gathered web interface as C++ tables in the layout of platform/shell/web_assets.hpp.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "web_embed/web_tables.hpp"

namespace qb::tools {

struct GeneratedSource {
  std::string header;  // declares `const qb::WebAssetTables qb::generated::<name>`
  std::string source;  // defines it and the static arrays behind it
};

// `name` is a C++ identifier; the header is included as "<name>.hpp".
Result<GeneratedSource> write_web_tables(const WebTables& tables, std::string_view name);

}  // namespace qb::tools
