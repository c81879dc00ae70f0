#pragma once
// The process shell module: `restart` runs the exit handler, then starts the program again from
// its install folder with the same arguments (the install folder's program, which an update may
// have replaced, not the running image).

#include "platform/modules/process/launch_command.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

class ProcessModule final : public ShellModule {
 public:
  ProcessModule(AppHandle& app, LaunchCommand command) : app_(app), command_(std::move(command)) {}

  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  AppHandle& app_;
  LaunchCommand command_;
};

}  // namespace qb
