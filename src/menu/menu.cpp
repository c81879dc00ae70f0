/*
 * Describes the application menu, turns clicks on its items into events and puts the interface
 * language's texts on the menu and the tray. The entry ids tie these parts together: the same id
 * selects the event in `kClickEvents`, the text in `label_for` and the native entry to change.
 * `configure_menu` installs the bar and registers it, and `set_native_labels` later finds it
 * through the registry, skipping whatever is not there yet.
 */
#include "menu/menu.hpp"

#include <array>
#include <utility>

#include "live_anywhere/live_anywhere.hpp"

namespace qb {
namespace {

// The ids must match those in `application_menu_entries`; a click on an id without a row here
// sends nothing. A click on "toggle-rail", for instance, emits "toggle-rail-requested".
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kClickEvents{{
    {"about-quorbital", "about-requested"},
    {"check-for-updates", "check-for-updates-requested"},
    {"service-connections", "service-connections-requested"},
    {"command-palette", "command-palette-requested"},
    {"toggle-rail", "toggle-rail-requested"},
    {"toggle-assistant", "toggle-assistant-requested"},
}};

}  // namespace

std::vector<MenuEntry> application_menu_entries() {
  using P = PredefinedItem;
  // The first submenu has an empty id, which `label_for` does not know, so it keeps the title
  // "Quorbital" in every language.
  return {
      MenuEntry::submenu("", "Quorbital",
                         {MenuEntry::item("about-quorbital", "About Quorbital"),
                          MenuEntry::item("check-for-updates", "Check for updates..."),
                          MenuEntry::item("service-connections", "Service connections..."), MenuEntry::separator(),
                          MenuEntry::system(P::hide), MenuEntry::system(P::hide_others),
                          MenuEntry::system(P::show_all), MenuEntry::separator(), MenuEntry::system(P::quit)}),
      MenuEntry::submenu("edit-menu", "Edit",
                         {MenuEntry::system(P::undo), MenuEntry::system(P::redo), MenuEntry::separator(),
                          MenuEntry::system(P::cut), MenuEntry::system(P::copy), MenuEntry::system(P::paste),
                          MenuEntry::system(P::select_all)}),
      MenuEntry::submenu("view-menu", "View",
                         {MenuEntry::item("command-palette", "Search and Commands", "CmdOrCtrl+K"),
                          MenuEntry::separator(), MenuEntry::item("toggle-rail", "Thread Panel", "CmdOrCtrl+B"),
                          MenuEntry::item("toggle-assistant", "Assistant Panel", "Alt+CmdOrCtrl+B")}),
  };
}

std::optional<std::string_view> click_event_for(std::string_view id) {
  for (const auto& [item, event] : kClickEvents) {
    if (item == id) return event;
  }
  return std::nullopt;
}

std::optional<std::string> label_for(std::string_view id, const NativeLabels& labels) {
  // The table only points into `labels`, and the matching text is copied out on return.
  // "live-needs" has no row because its text depends on a count and is set separately.
  const std::pair<std::string_view, const std::string*> table[] = {
      {"about-quorbital", &labels.about},
      {"check-for-updates", &labels.check_for_updates},
      {"service-connections", &labels.service_connections},
      {"edit-menu", &labels.edit},
      {"view-menu", &labels.view},
      {"command-palette", &labels.command_palette},
      {"toggle-rail", &labels.thread_panel},
      {"toggle-assistant", &labels.assistant_panel},
      {"live-talk", &labels.talk_live},
      {"live-open-main", &labels.open_app},
      {"live-quit", &labels.quit_app},
  };
  for (const auto& [item, text] : table) {
    if (item == id) return *text;
  }
  return std::nullopt;
}

Result<void> configure_menu(Shell& shell, ServiceRegistry& registry) {
  // The click handler keeps a reference to `shell`, which must therefore outlive the menu bar.
  auto bar = MenuBar::install(shell, "main", application_menu_entries(), [&shell](std::string_view id) {
    if (auto event = click_event_for(id)) shell.emit(*event, nullptr);
  });
  if (!bar) return std::move(bar).take_error();
  // Registered only after a successful install, so whoever finds an `AppMenu` here gets an
  // installed bar.
  registry.manage(std::make_shared<AppMenu>(AppMenu{*bar}));
  return {};
}

Result<void> relabel(const std::vector<MenuEntry>& entries, const NativeLabels& labels,
                     const std::function<Result<void>(std::string_view id, std::string_view text)>& set_text) {
  for (const auto& entry : entries) {
    // Other kinds, such as separators, have no text of ours to replace.
    if (entry.kind != MenuEntry::Kind::item && entry.kind != MenuEntry::Kind::submenu) continue;
    // An id without a label is passed over and keeps its present text, while a failing `set_text`
    // returns at once and leaves the entries before it relabelled.
    if (auto text = label_for(entry.id, labels)) QB_TRY(set_text(entry.id, *text));
    if (entry.kind == MenuEntry::Kind::submenu) QB_TRY(relabel(entry.children, labels, set_text));
  }
  return {};
}

namespace {

const std::vector<MenuEntry>& tray_entries() {
  // Repeats the ids that `configure_tray` gives the tray menu; an item added there needs a line
  // here to be relabelled. The texts are empty because `relabel` reads only kind, id and children.
  static const std::vector<MenuEntry> entries = {
      MenuEntry::item("live-talk", ""), MenuEntry::item("live-needs", ""), MenuEntry::separator(),
      MenuEntry::item("live-open-main", ""), MenuEntry::item("live-quit", "")};
  return entries;
}

}  // namespace

Result<void> set_native_labels(AppHandle& app, const NativeLabels& labels) {
  // Stored before anything can return early, so a tray built later also starts with these texts,
  // and `needs_label` below already sees them.
  set_needs_text(labels.needs, labels.needs_with_count);
  ServiceRegistry* services = app.services();
  if (!services) return {};
  if (auto menu = services->get<AppMenu>(); menu && menu->bar) {
    QB_TRY(relabel(menu->bar->entries(), labels,
                   [&](std::string_view id, std::string_view text) { return menu->bar->set_text(id, text); }));
  }
  auto live = services->get<LiveAnywhereState>();
  if (!live) return {};
  // The lock is held while the text is set, so the count shown is the one stored with the menu. If
  // it cannot be taken, the item is skipped.
  if (auto needs = live->needs_item.lock(); needs && needs->menu) {
    QB_TRY(needs->menu->set_text("live-needs", needs_label(needs->count)));
  }
  // The pointer is copied under the lock and the lock released before relabelling, so it is not
  // held across the native calls. The copy keeps the menu alive meanwhile. Unlike above, a failed
  // lock is returned as an error.
  std::shared_ptr<TrayMenu> tray_menu;
  {
    auto held = live->tray_menu.lock();
    if (!held) return std::move(held).take_error();
    tray_menu = *held;
  }
  if (!tray_menu) return {};
  return relabel(tray_entries(), labels,
                 [&](std::string_view id, std::string_view text) { return tray_menu->set_text(id, text); });
}

}  // namespace qb
