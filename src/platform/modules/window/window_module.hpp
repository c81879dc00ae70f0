#pragma once
// The "window" shell module: a page moves its own undecorated window by dragging it. Its other
// operations are not available.

#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "platform/shell/shell.hpp"
#include "platform/shell/shell_gtk.hpp"

namespace qb {

class WindowModule final : public ShellModule {
 public:
  // The caller's window and the last primary press on its web view.
  using WindowOf = std::function<GtkWindow*(std::string_view label)>;
  using PressOf = std::function<std::optional<PointerPress>(std::string_view label)>;

  WindowModule(WindowOf window_of, PressOf press_of)
      : window_of_(std::move(window_of)), press_of_(std::move(press_of)) {}

  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  WindowOf window_of_;
  PressOf press_of_;
};

}  // namespace qb
