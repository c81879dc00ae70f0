/*
 * Shows banners over D-Bus and reports clicks on them to the main window. `show` connects on first
 * use, asks the server whether it supports actions, sends `Notify` and remembers the content under
 * the id the server returned. Signals come back through `on_signal`, which looks the id up to
 * build the click event and forgets it when the banner closes. One mutex guards the connection and
 * the map, since `show` and the signals may run on different threads.
 */
#include "platform/modules/notification/desktop_notifier.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/system/gobject_ptr.hpp"

namespace qb {
namespace {

constexpr const char* kApplicationName = "Quorbital";
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The key servers use for a click on the banner itself; no button is drawn for it.
constexpr const char* kClickAction = "default";
constexpr int kCallTimeoutMs = 10000;

struct VariantUnref {
  void operator()(GVariant* value) const { if (value) g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

}  // namespace

struct DesktopNotifier::Impl {
  explicit Impl(AppHandle& app) : app(app) {}
  ~Impl() {
    // The session connection is shared within the process and may outlive this object. The
    // subscription holds a raw `this`, so it has to end before the members are destroyed.
    if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  }

  // Connects to the session bus once, listening to the server's signals from then on. Callers
  // hold `mutex`.
  Result<GDBusConnection*> connection() {
    // After a failed attempt `bus` is still null, so the next banner tries to connect again.
    if (bus) return bus.get();
    GError* raw_error = nullptr;
    bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!bus) return fail(fmt::format("The session bus could not be reached: {}", error ? error->message : "unknown error"));
    // The filter covers sender, interface and path but not the signal name or the banner id;
    // `on_signal` sorts those out.
    subscription = g_dbus_connection_signal_subscribe(bus.get(), kService, kInterface, nullptr, kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, this, nullptr);
    return bus.get();
  }

  // Blocks until the reply, an error or the timeout. `reply_type` makes GLib treat a reply of
  // another shape as an error, so callers can unpack the result without checking its type. A
  // floating `parameters` is consumed by the call.
  Result<VariantPtr> call(GDBusConnection* connection, const char* method, GVariant* parameters, const char* reply_type) {
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(connection, kService, kPath, kInterface, method, parameters,
                                                 G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                 nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) return fail(fmt::format("The notification server did not answer: {}", error ? error->message : "unknown error"));
    return reply;
  }

  // A failed query counts as no support: the banner is still tried, just without a click to
  // report.
  bool server_supports_actions(GDBusConnection* connection) {
    auto reply = call(connection, "GetCapabilities", nullptr, "(as)");
    if (!reply) return false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply->get(), "(as)", &capabilities);
    bool found = false;
    const char* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (std::string_view(capability) == "actions") found = true;
    }
    // `g_variant_get` allocated this iterator, while the strings it gave out are borrowed from
    // `reply`.
    g_variant_iter_free(capabilities);
    return found;
  }

  // The thread that first connected's main context (the main loop): the server's signals.
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view name(signal);
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (std::string_view(action) != kClickAction) return;
      std::optional<DesktopNotification> content;
      {
        // The content is copied under the lock and the event sent after it is released, so code
        // reached by `emit_to` could call `show` without blocking on this mutex.
        std::lock_guard lock(self->mutex);
        auto found = self->clickable.find(id);
        if (found != self->clickable.end()) content = found->second;
      }
      // An unknown id, such as that of another program's banner, is ignored.
      if (!content) return;
      self->app.emit_to(
          "main", kNotificationActionEvent,
          {{"actionId", "tap"},
           {"notification", {{"id", id}, {"title", content->title}, {"body", content->body}, {"extra", content->extra}}}});
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      std::lock_guard lock(self->mutex);
      // Keeps the map from growing with banners that are gone; erasing an unknown id does nothing.
      self->clickable.erase(id);
    }
  }

  AppHandle& app;
  std::mutex mutex;
  GObjectPtr<GDBusConnection> bus;
  guint subscription = 0;
  std::map<guint32, DesktopNotification> clickable;  // shown banners whose click is reported
};

DesktopNotifier::DesktopNotifier(AppHandle& app) : impl_(std::make_unique<Impl>(app)) {}
DesktopNotifier::~DesktopNotifier() = default;

Result<void> DesktopNotifier::show(const DesktopNotification& content) {
  // Held until the banner is stored below. A click or close signal arriving right after `Notify`
  // then waits in `on_signal` and finds the entry.
  std::lock_guard lock(impl_->mutex);
  auto connection = impl_->connection();
  if (!connection) return std::move(connection).take_error();
  const bool clickable = impl_->server_supports_actions(*connection);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (clickable) {
    // Actions travel as a flat list of key and label in turn, so these two strings make one
    // action. Without server support the list stays empty.
    g_variant_builder_add(&actions, "s", kClickAction);
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  // The hint must be a byte by the notification specification, where 1 is normal urgency.
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // Markup characters are escaped so they show as typed: `a < b` is sent as `a &lt; b`.
  GCharPtr body(g_markup_escape_text(content.body.c_str(), -1));
  // The 0 asks for a new banner instead of replacing one, the empty string names no icon, and -1
  // leaves the display time to the server. The arguments must match the format string exactly,
  // because the compiler does not check them.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", kApplicationName, 0u, "", content.title.c_str(), body.get(),
                                       &actions, &hints, -1);
  auto reply = impl_->call(*connection, "Notify", parameters, "(u)");
  if (!reply) return std::move(reply).take_error();
  guint32 id = 0;
  g_variant_get(reply->get(), "(u)", &id);
  if (clickable) impl_->clickable[id] = content;
  return {};
}

}  // namespace qb
