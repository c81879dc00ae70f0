#pragma once
// GTK-side access to the shell's windows, for the other GTK parts of the platform layer.

#include <string_view>

#include <gtk/gtk.h>

#include "platform/shell/shell.hpp"

namespace qb {

// The vertical box that holds the web view of a window; a menu bar goes above the view. Null
// when no such window is open.
GtkWidget* window_chrome(Shell& shell, std::string_view label);
GtkWidget* window_widget(Shell& shell, std::string_view label);

}  // namespace qb
