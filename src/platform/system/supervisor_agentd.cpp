#include "platform/system/supervisor.hpp"

#include "platform/system/data_dir.hpp"

namespace qb {

// quorbital-agentd is installed beside the program.
Result<Supervisor> Supervisor::installed() {
  auto program_dir = resolve_executable_dir();
  if (!program_dir) return std::move(program_dir).take_error();
  return Supervisor(*program_dir / "quorbital-agentd");
}

}  // namespace qb
