#include "menu/menu.hpp"

namespace qb {

// The menu's items arrive with their own change; until then the window carries no menu bar.
Result<void> configure_menu(Shell&) { return {}; }

}  // namespace qb
