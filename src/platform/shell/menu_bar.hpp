#pragma once
// The application menu: submenus of plain items with accelerators, and the system's predefined
// items. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

enum class PredefinedItem { hide, hide_others, show_all, quit, undo, redo, cut, copy, paste, select_all };

struct MenuEntry {
  enum class Kind { item, submenu, separator, predefined };
  Kind kind = Kind::item;
  std::string id{};         // items and submenus; a submenu may have none
  std::string text{};       // item text or submenu title, shown literally
  std::string accelerator{};  // "CmdOrCtrl+K", "Alt+CmdOrCtrl+B"; empty for none
  PredefinedItem predefined = PredefinedItem::quit;
  std::vector<MenuEntry> children{};  // submenus only

  static MenuEntry item(std::string id, std::string text, std::string accelerator = {});
  static MenuEntry submenu(std::string id, std::string title, std::vector<MenuEntry> children);
  static MenuEntry separator();
  static MenuEntry system(PredefinedItem item);
};

class MenuBar {
 public:
  using ClickHandler = std::function<void(std::string_view id)>;

  // Builds `entries` as the menu of the window `window_label`, replacing any earlier menu.
  static Result<std::shared_ptr<MenuBar>> install(Shell& shell, std::string_view window_label,
                                                  std::vector<MenuEntry> entries, ClickHandler on_click);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  const std::vector<MenuEntry>& entries() const;
  // Sets the text of the item or the title of the submenu with `id`.
  Result<void> set_text(std::string_view id, std::string_view text);
  // The text shown now for `id` (empty when there is no such entry).
  std::string text(std::string_view id) const;
  // Activates the entry with `id` as a click would.
  void activate(std::string_view id);

  struct Impl;
  explicit MenuBar(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// The GTK accelerator for "CmdOrCtrl+K"-style text ("<Control>k"); empty when it cannot be read.
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace qb
