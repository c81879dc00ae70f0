#include "platform/modules/window/window_module.hpp"

#include "platform/shell/permissions.hpp"

namespace qb {

// GTK starts a move drag only from a press it saw: the button, where and when it went down.
void WindowModule::call(std::string_view operation, const nlohmann::json&, std::string_view window_label,
                        BridgeResponder respond) {
  if (operation != "start_dragging") return respond(fail(not_available_sentence("window", operation)));
  GtkWindow* window = window_of_(window_label);
  if (!window) return respond(fail("The window is not open."));
  auto press = press_of_(window_label);
  if (!press) return respond(fail("The window can be dragged only while the mouse button is held on it."));
  gtk_window_begin_move_drag(window, static_cast<gint>(press->button), press->x_root, press->y_root, press->time);
  respond(nlohmann::json(nullptr));
}

}  // namespace qb
