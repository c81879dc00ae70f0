#pragma once
// Whether the main window has the keyboard focus, as the shell reports it. Registered in the
// application's shared objects by whoever can answer; without one the window counts as unfocused.

namespace qb {

class MainWindowFocus {
 public:
  virtual ~MainWindowFocus() = default;
  // Any thread. False when the window is missing or its state cannot be read.
  virtual bool main_window_focused() = 0;
};

}  // namespace qb
