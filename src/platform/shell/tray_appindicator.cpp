// Tray icon and menu through the StatusNotifier protocol (libayatana-appindicator).

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/shell/tray.hpp"

namespace qb {

// Stays at one heap address for its whole life, because the items' signal handlers hold a raw
// pointer to it; moving the unique_ptr into the TrayMenu does not change that address.
struct TrayMenu::Impl {
  GtkWidget* menu = nullptr;  // owned: a floating ref sunk at creation
  // Borrowed pointers: the menu owns its items, so these are good only while the menu lives. The
  // transparent comparison allows lookups by string_view without building a string.
  std::map<std::string, GtkWidget*, std::less<>> items;
  ClickHandler on_click;
};

namespace {

// One handler serves all items, since the id is read from the item itself. The text passed on
// belongs to that item, so a click handler that wants to keep it must copy it.
void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* impl = static_cast<TrayMenu::Impl*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qb-item-id"));
  if (id && impl->on_click) impl->on_click(id);
}

// The indicator takes icons by file: the embedded image is written once to the runtime folder.
Result<std::filesystem::path> write_icon_file(std::span<const unsigned char> png, std::string_view id) {
  // The process id keeps the folders of two running instances apart. The icon id becomes the file
  // name, so two icons of one process need different ids.
  const auto dir = std::filesystem::path(g_get_user_runtime_dir()) / fmt::format("quorbital-{}", getpid());
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail(fmt::format("Unable to create the tray icon folder: {}", error.message()));
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, error);
  const auto file = dir / fmt::format("{}.png", id);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) return fail("Unable to write the tray icon image.");
  return file;
}

}  // namespace

TrayMenu::TrayMenu(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayMenu::~TrayMenu() {
  if (impl_->menu) {
    // Destroying the menu takes its items down even if someone else still holds a reference to it;
    // the unref then gives up the reference taken in create. Both happen before impl_ is freed,
    // which the item handlers point to.
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

Result<std::shared_ptr<TrayMenu>> TrayMenu::create(const std::vector<TrayMenuEntry>& entries, ClickHandler on_click) {
  auto impl = std::make_unique<Impl>();
  impl->on_click = std::move(on_click);
  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
      // The item gets its own copy of the id, freed with the item, so the entries need not outlive
      // this call.
      g_object_set_data_full(G_OBJECT(item), "qb-item-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), impl.get());
      // With a repeated id the map keeps the first item: both are shown and report the same id,
      // but set_text and text reach only the first.
      impl->items.emplace(entry.id, item);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
  }
  gtk_widget_show_all(impl->menu);
  return std::make_shared<TrayMenu>(std::move(impl));
}

Result<void> TrayMenu::set_text(std::string_view id, std::string_view text) {
  auto found = impl_->items.find(id);
  if (found == impl_->items.end()) return fail(fmt::format("The tray menu has no item {}.", id));
  gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), std::string(text).c_str());
  return {};
}

// Reads the label back from GTK. An unknown id gives empty text, not an error as in set_text.
std::string TrayMenu::text(std::string_view id) const {
  auto found = impl_->items.find(id);
  if (found == impl_->items.end()) return {};
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(found->second));
  return label ? label : "";
}

struct TrayIcon::Impl {
  AppIndicator* indicator = nullptr;
  std::shared_ptr<TrayMenu> menu;
  std::filesystem::path icon_file;
  std::string title;
  std::string tooltip;
};

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayIcon::~TrayIcon() {
  if (impl_->indicator) g_object_unref(impl_->indicator);
  std::error_code error;
  std::filesystem::remove(impl_->icon_file, error);
  // A folder is removed only when empty, so it stays while another icon's file is in it. The error
  // code overloads are used because a destructor must not throw.
  std::filesystem::remove(impl_->icon_file.parent_path(), error);
}

Result<std::shared_ptr<TrayIcon>> TrayIcon::create(const Options& options, std::shared_ptr<TrayMenu> menu) {
  auto icon_file = write_icon_file(options.png, options.id);
  if (!icon_file) return std::move(icon_file).take_error();
  auto impl = std::make_unique<Impl>();
  impl->icon_file = *icon_file;
  impl->menu = std::move(menu);
  impl->tooltip = options.tooltip;
  impl->indicator = app_indicator_new(options.id.c_str(), icon_file->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!impl->indicator) return fail("Unable to create the tray icon.");
  app_indicator_set_title(impl->indicator, options.tooltip.c_str());
  // The menu must not be null here. The icon shares its ownership, so the menu lives at least as
  // long as the icon.
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu->impl().menu));
  // A new indicator is passive, and so hidden, until this call; by now its title and menu are in
  // place.
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::make_shared<TrayIcon>(std::move(impl));
}

// The names cross over: the title here becomes the indicator's label, while the tooltip becomes
// the indicator's title.
void TrayIcon::set_title(std::string_view title) {
  impl_->title = title;
  app_indicator_set_label(impl_->indicator, impl_->title.c_str(), nullptr);
}

void TrayIcon::set_tooltip(std::string_view tooltip) {
  impl_->tooltip = tooltip;
  app_indicator_set_title(impl_->indicator, impl_->tooltip.c_str());
}

const std::string& TrayIcon::title() const { return impl_->title; }
const std::string& TrayIcon::tooltip() const { return impl_->tooltip; }

}  // namespace qb
