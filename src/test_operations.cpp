/*
 * Answers named test operations with JSON by looking up the menu and tray objects in the service
 * registry and reading the notifier's current view. Each call finds its objects anew, so an
 * operation asked for before they are registered gets an error and can succeed later. Activating
 * operations answer null, reading ones the text or view asked for.
 */
#include "test_operations.hpp"

#include "background_notifications/notification.hpp"
#include "live_anywhere/live_anywhere.hpp"
#include "menu/menu.hpp"

namespace qb {
namespace {

// The preferences the native side holds, under the names the interface sends them with.
nlohmann::json preferences_json(const NotificationPreferences& preferences) {
  // Each inner pair starts with a string, so nlohmann::json builds an object from the list and not
  // an array of arrays.
  return {{"decisions", preferences.decisions},         {"ended", preferences.ended},
          {"budget", preferences.budget},               {"serviceDown", preferences.service_down},
          {"system", preferences.system},               {"notWhileLooking", preferences.not_while_looking},
          {"soundNeedsYou", preferences.sound_needs_you}, {"soundEnded", preferences.sound_ended}};
}

}  // namespace

// The returned function keeps a reference to the registry, which must therefore outlive it.
TestOperations application_test_operations(ServiceRegistry& registry) {
  return [&registry](std::string_view operation, const nlohmann::json& args) -> std::optional<Result<nlohmann::json>> {
    // A missing id becomes "", but args has to be a JSON object and a present id a string, or
    // value() throws.
    const std::string id = args.value("id", "");
    if (operation == "menu_text" || operation == "activate_menu_item") {
      auto menu = registry.get<AppMenu>();
      // The registered AppMenu may exist without a bar, so both are checked before use.
      if (!menu || !menu->bar) return Result<nlohmann::json>(fail("The application has no menu."));
      if (operation == "activate_menu_item") {
        menu->bar->activate(id);
        return Result<nlohmann::json>(nlohmann::json(nullptr));
      }
      return Result<nlohmann::json>(nlohmann::json(menu->bar->text(id)));
    }
    if (operation == "tray_text" || operation == "activate_tray_item") {
      auto live = registry.get<LiveAnywhereState>();
      if (!live) return Result<nlohmann::json>(fail("The tray has no menu."));
      // The shared pointer is copied out so that the menu stays alive after the guard from lock()
      // ends with the if statement below.
      std::shared_ptr<TrayMenu> menu;
      if (auto kept = live->tray_menu.lock()) menu = *kept;
      if (!menu) return Result<nlohmann::json>(fail("The tray has no menu."));
      if (operation == "tray_text") return Result<nlohmann::json>(nlohmann::json(menu->text(id)));
      // Outside the lock: the item's handler shows windows and sends events.
      menu->activate(id);
      return Result<nlohmann::json>(nlohmann::json(nullptr));
    }
    if (operation == "tray_label" || operation == "tray_title") {
      auto live = registry.get<LiveAnywhereState>();
      if (!live) return Result<nlohmann::json>(fail("The tray has no icon."));
      // Unlike the menu above, the icon is read while this guard is still held, up to the return.
      auto icon = live->tray_icon.lock();
      if (!icon || !*icon) return Result<nlohmann::json>(fail("The tray has no icon."));
      return Result<nlohmann::json>(nlohmann::json(operation == "tray_label" ? (*icon)->title() : (*icon)->tooltip()));
    }
    if (operation == "notification_view") return Result<nlohmann::json>(nlohmann::json(current_notification_view().path));
    if (operation == "notification_preferences") return Result<nlohmann::json>(preferences_json(current_notification_view().preferences));
    // No value means that the operation is not one of these, which differs from a Result holding
    // an error: there the operation was recognised but failed.
    return std::nullopt;
  };
}

}  // namespace qb
