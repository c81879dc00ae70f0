/*
 * Turns an error code into one Error sentence; plain integers are read as errno values.
 */
#include "platform/system/system_error.hpp"

#include <fmt/format.h>

namespace qb {

Error system_error(const std::error_code& code) {
  return fail(fmt::format("{} (os error {})", code.message(), code.value()));
}

Error system_error(int code) { return system_error(std::error_code(code, std::system_category())); }

}  // namespace qb
