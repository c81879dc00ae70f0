#pragma once
// A shell module whose operations this build does not carry yet: every call says so.

#include <fmt/format.h>

#include "platform/shell/shell.hpp"

namespace qb {

class PendingModule final : public ShellModule {
 public:
  explicit PendingModule(std::string name) : name_(std::move(name)) {}
  void call(std::string_view operation, const nlohmann::json&, std::string_view, BridgeResponder respond) override {
    respond(fail(fmt::format("`plugin:{}|{}` is not available in this build yet.", name_, operation)));
  }

 private:
  std::string name_;
};

}  // namespace qb
