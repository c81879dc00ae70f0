// The application menu as a GTK menu bar above the window's web view. Predefined items act on the
// window itself; Hide Others and Show All have no meaning here and are left out.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include <fmt/format.h>

#include "platform/shell/menu_bar.hpp"
#include "platform/shell/shell_gtk.hpp"

namespace qb {

MenuEntry MenuEntry::item(std::string id, std::string text, std::string accelerator) {
  return {.kind = Kind::item, .id = std::move(id), .text = std::move(text), .accelerator = std::move(accelerator)};
}
MenuEntry MenuEntry::submenu(std::string id, std::string title, std::vector<MenuEntry> children) {
  return {.kind = Kind::submenu, .id = std::move(id), .text = std::move(title), .children = std::move(children)};
}
MenuEntry MenuEntry::separator() { return {.kind = Kind::separator}; }
MenuEntry MenuEntry::system(PredefinedItem item) { return {.kind = Kind::predefined, .predefined = item}; }

// What one menu item does when it is activated.
struct ItemAction {
  // Borrowed: the Impl owns this action through its list of actions.
  MenuBar::Impl* impl;
  std::string id;
  // Chooses which field counts: `item` when true, `id` when false.
  bool predefined;
  PredefinedItem item;
};

struct MenuBar::Impl {
  Shell* shell = nullptr;
  std::string window_label;
  std::vector<MenuEntry> entries;
  ClickHandler on_click;
  GtkWidget* bar = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  // Borrowed pointers; the widgets belong to the bar and go away with it.
  std::map<std::string, GtkWidget*, std::less<>> widgets;  // id -> menu item (also submenu titles)
  std::vector<std::unique_ptr<ItemAction>> actions;  // what each item does; outlives the widgets
};

namespace {

struct PredefinedSpec {
  const char* text;
  const char* accelerator;
};

// Labels and accelerators for predefined items, in the same notation as MenuEntry::accelerator. An
// empty accelerator makes add_accelerator do nothing.
PredefinedSpec predefined_spec(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::hide: return {"Hide", ""};
    case PredefinedItem::hide_others: return {"Hide Others", ""};
    case PredefinedItem::show_all: return {"Show All", ""};
    case PredefinedItem::quit: return {"Quit", "CmdOrCtrl+Q"};
    case PredefinedItem::undo: return {"Undo", "CmdOrCtrl+Z"};
    case PredefinedItem::redo: return {"Redo", "Shift+CmdOrCtrl+Z"};
    case PredefinedItem::cut: return {"Cut", "CmdOrCtrl+X"};
    case PredefinedItem::copy: return {"Copy", "CmdOrCtrl+C"};
    case PredefinedItem::paste: return {"Paste", "CmdOrCtrl+V"};
    case PredefinedItem::select_all: return {"Select All", "CmdOrCtrl+A"};
  }
  return {"", ""};
}

bool shown_here(const MenuEntry& entry) {
  return !(entry.kind == MenuEntry::Kind::predefined &&
           (entry.predefined == PredefinedItem::hide_others || entry.predefined == PredefinedItem::show_all));
}

// The focused window's web view: the editing commands act on what the user is typing in.
WebKitWebView* focused_view(GtkWidget* window) {
  // The focus may sit on a widget inside the web view, so the walk goes up through the parents
  // until it meets a web view or runs out.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  while (focus && !WEBKIT_IS_WEB_VIEW(focus)) focus = gtk_widget_get_parent(focus);
  return focus ? WEBKIT_WEB_VIEW(focus) : nullptr;
}

// Looks the window up by label on each activation, so a window closed since the menu was built
// gives null and the window commands do nothing.
void run_predefined(MenuBar::Impl& impl, PredefinedItem item) {
  GtkWidget* window = window_widget(*impl.shell, impl.window_label);
  const char* editing = nullptr;
  switch (item) {
    case PredefinedItem::hide:
      if (window) gtk_window_iconify(GTK_WINDOW(window));
      return;
    case PredefinedItem::quit: impl.shell->exit(0); return;
    case PredefinedItem::undo: editing = WEBKIT_EDITING_COMMAND_UNDO; break;
    case PredefinedItem::redo: editing = WEBKIT_EDITING_COMMAND_REDO; break;
    case PredefinedItem::cut: editing = WEBKIT_EDITING_COMMAND_CUT; break;
    case PredefinedItem::copy: editing = WEBKIT_EDITING_COMMAND_COPY; break;
    case PredefinedItem::paste: editing = WEBKIT_EDITING_COMMAND_PASTE; break;
    case PredefinedItem::select_all: editing = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    case PredefinedItem::hide_others:
    case PredefinedItem::show_all: return;
  }
  // Each case that reaches this line has set `editing`; the others returned. Without a focused web
  // view the command is dropped.
  if (WebKitWebView* view = window ? focused_view(window) : nullptr) webkit_web_view_execute_editing_command(view, editing);
}


// The single handler behind clicks, accelerators and MenuBar::activate, since all three end in the
// "activate" signal.
void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (action->predefined) {
    run_predefined(*action->impl, action->item);
  } else if (action->impl->on_click) {
    action->impl->on_click(action->id);
  }
}

void connect_action(GtkWidget* widget, ItemAction action) {
  auto& impl = *action.impl;
  // The action is boxed because the signal keeps its raw address: when the vector grows, only the
  // owning pointers move and the address given to GTK stays valid.
  auto& kept = impl.actions.emplace_back(std::make_unique<ItemAction>(std::move(action)));
  g_signal_connect(widget, "activate", G_CALLBACK(on_activate), kept.get());
}

void add_accelerator(MenuBar::Impl& impl, GtkWidget* widget, std::string_view accelerator) {
  const std::string gtk = gtk_accelerator(accelerator);
  guint key = 0;
  GdkModifierType modifiers{};
  if (!gtk.empty()) gtk_accelerator_parse(gtk.c_str(), &key, &modifiers);
  // The key stays 0 when the text was empty or GTK could not parse it; the item then works without
  // an accelerator.
  if (key != 0) gtk_widget_add_accelerator(widget, "activate", impl.accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
}

// Declared ahead because build_entry and build_menu call each other for nested submenus.
GtkWidget* build_menu(MenuBar::Impl& impl, const std::vector<MenuEntry>& entries, GtkWidget* shell);

GtkWidget* build_entry(MenuBar::Impl& impl, const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntry::Kind::separator: return gtk_separator_menu_item_new();
    case MenuEntry::Kind::predefined: {
      const auto spec = predefined_spec(entry.predefined);
      GtkWidget* widget = gtk_menu_item_new_with_label(spec.text);
      connect_action(widget, {&impl, "", true, entry.predefined});
      add_accelerator(impl, widget, spec.accelerator);
      return widget;
    }
    case MenuEntry::Kind::item: {
      GtkWidget* widget = gtk_menu_item_new_with_label(entry.text.c_str());
      // The predefined item given here is only a filler; with `predefined` false it is never read.
      connect_action(widget, {&impl, entry.id, false, PredefinedItem::quit});
      add_accelerator(impl, widget, entry.accelerator);
      // An entry without an id cannot be reached by set_text, text or activate. With a repeated id
      // the first entry built keeps the name.
      if (!entry.id.empty()) impl.widgets.emplace(entry.id, widget);
      return widget;
    }
    case MenuEntry::Kind::submenu: {
      GtkWidget* widget = gtk_menu_item_new_with_label(entry.text.c_str());
      // The children are built before this title is entered in `widgets`, so a child sharing the
      // submenu's id takes the name.
      GtkWidget* submenu = build_menu(impl, entry.children, gtk_menu_new());
      gtk_menu_set_accel_group(GTK_MENU(submenu), impl.accelerators);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      if (!entry.id.empty()) impl.widgets.emplace(entry.id, widget);
      return widget;
    }
  }
  return nullptr;
}

// Fills `shell`, a menu bar or a submenu, with the entries shown on this platform and returns the
// same widget.
GtkWidget* build_menu(MenuBar::Impl& impl, const std::vector<MenuEntry>& entries, GtkWidget* shell) {
  // Starting as if a separator had just been added drops a leading one.
  bool previous_was_separator = true;
  for (const auto& entry : entries) {
    if (!shown_here(entry)) continue;
    const bool separator = entry.kind == MenuEntry::Kind::separator;
    // Hidden entries do not reset the flag, so Copy, separator, Show All, separator, Quit becomes
    // Copy, separator, Quit.
    if (separator && previous_was_separator) continue;
    previous_was_separator = separator;
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_entry(impl, entry));
  }
  return shell;
}

}  // namespace

// Consumes the text part by part, collecting modifiers and exactly one key: "Shift+CmdOrCtrl+Z"
// becomes "<Shift><Control>z". Modifiers alone, as in "Ctrl+", give an empty result.
std::string gtk_accelerator(std::string_view accelerator) {
  std::string modifiers;
  std::string key;
  while (!accelerator.empty()) {
    // The search begins at the second character, so a part is never empty and a plus in first
    // place is read as the key itself.
    const auto plus = accelerator.find('+', 1);
    const std::string_view part = accelerator.substr(0, plus);
    accelerator = plus == std::string_view::npos ? std::string_view() : accelerator.substr(plus + 1);
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
      modifiers += "<Control>";
    } else if (part == "Alt" || part == "Option") {
      modifiers += "<Alt>";
    } else if (part == "Shift") {
      modifiers += "<Shift>";
    } else if (part == "Super" || part == "Meta") {
      modifiers += "<Super>";
    } else if (key.empty() && !part.empty()) {
      // A single letter is lowered, so "K" becomes "k"; a longer name such as "F5" passes
      // unchanged.
      key = part.size() == 1 ? std::string(1, static_cast<char>(g_ascii_tolower(part[0]))) : std::string(part);
    } else {
      // A second key, as in "A+B", makes the whole text unreadable.
      return {};
    }
  }
  return key.empty() ? std::string() : modifiers + key;
}

MenuBar::MenuBar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MenuBar::~MenuBar() {
  // The bar goes first, while the actions its signal handlers point to still exist; they are freed
  // with impl_ after this body. The unref drops only the reference taken at creation, as the
  // window holds its own.
  if (impl_->bar) gtk_widget_destroy(impl_->bar);
  if (impl_->accelerators) g_object_unref(impl_->accelerators);
}

Result<std::shared_ptr<MenuBar>> MenuBar::install(Shell& shell, std::string_view window_label,
                                                  std::vector<MenuEntry> entries, ClickHandler on_click) {
  GtkWidget* window = window_widget(shell, window_label);
  GtkWidget* chrome = window_chrome(shell, window_label);
  // Both lookups come before anything is built, so a failure leaves no widgets behind.
  if (!window || !chrome) return fail("The main window is not open.");
  auto impl = std::make_unique<Impl>();
  impl->shell = &shell;
  impl->window_label = window_label;
  impl->entries = std::move(entries);
  impl->on_click = std::move(on_click);
  impl->accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), impl->accelerators);
  // The actions store the address of *impl. Moving the unique_ptr into the MenuBar below keeps
  // that address, so they remain valid.
  impl->bar = build_menu(*impl, impl->entries, gtk_menu_bar_new());
  // The web view is packed from the end of the box, so packing from the start puts the bar above
  // it.
  gtk_box_pack_start(GTK_BOX(chrome), impl->bar, FALSE, FALSE, 0);
  gtk_widget_show_all(impl->bar);
  return std::make_shared<MenuBar>(std::move(impl));
}

const std::vector<MenuEntry>& MenuBar::entries() const { return impl_->entries; }

// Changes only the widget's label; entries() goes on returning the text the menu was built with.
Result<void> MenuBar::set_text(std::string_view id, std::string_view text) {
  auto found = impl_->widgets.find(id);
  if (found == impl_->widgets.end()) return fail(fmt::format("The menu has no entry {}.", id));
  // The view may lack a terminating zero, hence the temporary string.
  gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), std::string(text).c_str());
  return {};
}

std::string MenuBar::text(std::string_view id) const {
  auto found = impl_->widgets.find(id);
  if (found == impl_->widgets.end()) return {};
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(found->second));
  return label ? label : "";
}

// Emits the same signal as a click, so on_activate runs before this returns. A submenu title has
// no action connected, and an unknown id is ignored.
void MenuBar::activate(std::string_view id) {
  auto found = impl_->widgets.find(id);
  if (found != impl_->widgets.end()) gtk_menu_item_activate(GTK_MENU_ITEM(found->second));
}

}  // namespace qb
