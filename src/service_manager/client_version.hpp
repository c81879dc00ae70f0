#pragma once
// This program's own release version, as its configuration names it.

#include <string>

namespace qb {

const std::string& client_release_version();

}  // namespace qb
