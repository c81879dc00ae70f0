#pragma once
// Writes a checked permission set as the C++ source of `qb::permission_tables()`.

#include <string>

#include "permissions/permission_set.hpp"

namespace qb::tools {

std::string permission_tables_source(const PermissionSet& set);

}  // namespace qb::tools
