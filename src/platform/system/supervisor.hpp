#pragma once
// The per-user service supervisor that keeps the local service running outside the program:
// quorbital-agentd, installed beside the program, here; /bin/launchctl on macOS. Both answer the
// same three calls (print, bootstrap, bootout) on the same property list.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/system/child_process.hpp"

namespace qb {

inline constexpr std::chrono::seconds kSupervisorCallLimit{10};

class Supervisor {
 public:
  Supervisor() = default;
  explicit Supervisor(std::filesystem::path program) : program_(std::move(program)) {}

  // The supervisor this installation uses.
  static Result<Supervisor> installed();

  const std::filesystem::path& program() const { return program_; }

  // Runs one call, for example {"print", "gui/1000/com.quorbital.service"}, within 10 seconds.
  // A non-zero exit is the caller's to judge.
  Result<ProcessOutput> run(const std::vector<std::string>& arguments) const {
    return command_output_with_timeout(ChildCommand{program_, arguments}, kSupervisorCallLimit);
  }

 private:
  std::filesystem::path program_;
};

}  // namespace qb
