#pragma once
// The "test" shell module, present only in test mode: the first-paint report of the start-up
// benchmark, an echo for the bridge benchmark and extra windows for the desktop tests.

#include <chrono>
#include <functional>
#include <optional>

#include "platform/shell/shell.hpp"

namespace qb {

// Operations the application adds to the module, for inspecting its own objects.
using TestOperations = std::function<std::optional<Result<nlohmann::json>>(std::string_view operation,
                                                                           const nlohmann::json& args)>;

class TestModule final : public ShellModule {
 public:
  TestModule(Shell& shell, std::chrono::system_clock::time_point started, TestOperations more)
      : shell_(shell), started_(started), more_(std::move(more)) {}
  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  Shell& shell_;
  std::chrono::system_clock::time_point started_;
  TestOperations more_;
};

}  // namespace qb
