#pragma once
// GTK-side access to the shell's windows, for the other GTK parts of the platform layer.

#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/shell/shell.hpp"

namespace qb {

// The vertical box that holds the web view of a window; a menu bar goes above the view. Null
// when no such window is open.
GtkWidget* window_chrome(Shell& shell, std::string_view label);
GtkWidget* window_widget(Shell& shell, std::string_view label);

// The last primary-button press on a window's web view, as a window drag needs it.
struct PointerPress {
  guint button = 0;
  int x_root = 0;
  int y_root = 0;
  guint32 time = 0;
};
std::optional<PointerPress> last_primary_press(Shell& shell, std::string_view label);

// Test mode: runs `body` as an async function in the page of window `label` and answers what it
// returns, as JSON.
void run_page_script(Shell& shell, std::string_view label, const std::string& body, BridgeResponder respond);

}  // namespace qb
