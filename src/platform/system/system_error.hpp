#pragma once
// The system's description of an error number followed by the number:
// "No such file or directory (os error 2)".

#include <system_error>

#include "base/result.hpp"

namespace qb {

Error system_error(const std::error_code& code);
Error system_error(int code);

}  // namespace qb
