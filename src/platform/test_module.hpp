#pragma once
// The "test" shell module, present only in test mode: the first-paint report of the start-up
// benchmark and extra windows for the desktop tests.

#include <chrono>

#include "platform/shell.hpp"

namespace qb {

class TestModule final : public ShellModule {
 public:
  TestModule(Shell& shell, std::chrono::system_clock::time_point started) : shell_(shell), started_(started) {}
  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  Shell& shell_;
  std::chrono::system_clock::time_point started_;
};

}  // namespace qb
