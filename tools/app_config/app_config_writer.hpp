#pragma once
// Writing the application configuration as a C++ header of constants.

#include <string>

#include "app_config/app_config_reader.hpp"

namespace qb::tools {

// A header defining the constants of namespace qb::generated::app_config.
std::string app_config_header(const ConfiguredApp& app);

}  // namespace qb::tools
