/*
 * Gives pages the notification operations and passes banners on to a shared `DesktopNotifier`.
 * Permission questions get a fixed yes, and listener calls keep no record, because the notifier
 * sends clicks to the main window whether or not anyone registered. Only `notify` and `show` do
 * real work, and they answer after the notification server has replied.
 */
#include "platform/modules/notification/notification_module.hpp"

#include <atomic>
#include <cstdint>

#include "platform/shell/permissions.hpp"

namespace qb {
namespace {

// Only the title is required. A body or extra of the wrong type is treated as absent, so `extra`
// is an object in every case. Arguments that are not an object have no title and fail there.
Result<DesktopNotification> parse_notification(const nlohmann::json& args) {
  auto title = args.find("title");
  if (title == args.end() || !title->is_string()) return fail("A notification needs the text `title`.");
  DesktopNotification notification{.title = *title, .body = {}, .extra = nlohmann::json::object()};
  if (auto body = args.find("body"); body != args.end() && body->is_string()) notification.body = *body;
  if (auto extra = args.find("extra"); extra != args.end() && extra->is_object()) notification.extra = *extra;
  return notification;
}

class NotificationModule final : public ShellModule {
 public:
  explicit NotificationModule(std::shared_ptr<DesktopNotifier> notifier) : notifier_(std::move(notifier)) {}

  void call(std::string_view operation, const nlohmann::json& args, std::string_view, BridgeResponder respond) override {
    if (operation == "is_permission_granted") return respond(nlohmann::json(true));
    if (operation == "request_permission" || operation == "permission_state") return respond(nlohmann::json("granted"));
    if (operation == "check_permissions") return respond(nlohmann::json{{"display", "granted"}});
    // Atomic, so concurrent registrations get different ids, counting from 1.
    if (operation == "register_listener") return respond(nlohmann::json(next_listener_id_.fetch_add(1)));
    if (operation == "remove_listener") return respond(nlohmann::json(nullptr));
    if (operation == "notify" || operation == "show") {
      if (!args.is_object()) return respond(fail("A notification needs an arguments object."));
      // The content may sit under `options` or directly in the arguments; when `options` is
      // present, fields beside it are not read.
      auto notification = parse_notification(args.contains("options") ? args["options"] : args);
      if (!notification) return respond(std::move(notification).take_error());
      auto shown = notifier_->show(*notification);
      if (!shown) return respond(std::move(shown).take_error());
      return respond(nlohmann::json(nullptr));
    }
    respond(fail(not_available_sentence("notification", operation)));
  }

 private:
  std::shared_ptr<DesktopNotifier> notifier_;
  std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace

std::unique_ptr<ShellModule> make_notification_module(std::shared_ptr<DesktopNotifier> notifier) {
  return std::make_unique<NotificationModule>(std::move(notifier));
}

}  // namespace qb
