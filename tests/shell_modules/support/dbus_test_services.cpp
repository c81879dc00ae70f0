#include "support/dbus_test_services.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>

namespace qb::test {
namespace {

constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

struct PrivateBus {
  PrivateBus() : bus(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus); }
  ~PrivateBus() {
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
  GTestDBus* bus;
};

}  // namespace

void use_private_session_bus() { static PrivateBus bus; }

bool pump_main_context_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

DBusTestService::DBusTestService(std::string name, std::string path, std::string introspection_xml, Handler handler)
    : name_(std::move(name)), path_(std::move(path)), xml_(std::move(introspection_xml)), handler_(std::move(handler)) {
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  ready_changed_.wait(lock, [this] { return ready_; });
  if (!connection_) {
    lock.unlock();
    thread_.join();
    throw std::runtime_error("the stand-in service " + name_ + " could not start");
  }
}

// The quit goes through the service's own context: a quit called before its thread enters the loop
// would be forgotten by `g_main_loop_run`, and the join would wait forever.
DBusTestService::~DBusTestService() {
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  thread_.join();
}

void DBusTestService::serve() {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  GDBusConnection* connection =
      address ? g_dbus_connection_new_for_address_sync(
                    address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, nullptr)
              : nullptr;
  if (connection && node) {
    static const GDBusInterfaceVTable vtable{&DBusTestService::on_method_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name_.c_str(), 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
  }
  if (node) g_dbus_node_info_unref(node);
  {
    std::lock_guard lock(mutex_);
    connection_ = connection;
    ready_ = true;
  }
  ready_changed_.notify_all();
  if (connection) g_main_loop_run(loop_);
  if (connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

void DBusTestService::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<DBusTestService*>(data);
  g_dbus_method_invocation_return_value(invocation, self->handler_(method, parameters));
}

void DBusTestService::emit_signal(const char* interface, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface, signal, parameters, nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

NotificationServer::NotificationServer(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)),
      service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
               [this](const std::string& method, GVariant* parameters) -> GVariant* {
                 if (method == "GetCapabilities") {
                   GVariantBuilder list;
                   g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
                   for (const auto& capability : capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
                   return g_variant_new("(as)", &list);
                 }
                 if (method == "GetServerInformation") return g_variant_new("(ssss)", "stand-in", "quorbital", "1", "1.2");
                 if (method == "Notify") {
                   const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                   guint32 replaces = 0;
                   gint32 timeout = 0;
                   GVariantIter* actions = nullptr;
                   GVariant* hints = nullptr;
                   g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                 &hints, &timeout);
                   Shown shown{summary, body, {}, false, 0};
                   const char* action = nullptr;
                   while (g_variant_iter_loop(actions, "&s", &action)) shown.actions.emplace_back(action);
                   g_variant_iter_free(actions);
                   gboolean suppress = FALSE;
                   if (g_variant_lookup(hints, "suppress-sound", "b", &suppress)) shown.suppress_sound = suppress;
                   g_variant_unref(hints);
                   std::lock_guard lock(mutex_);
                   shown.id = static_cast<guint32>(shown_.size() + 1);
                   shown_.push_back(shown);
                   return g_variant_new("(u)", shown.id);
                 }
                 return nullptr;
               }) {}

std::vector<NotificationServer::Shown> NotificationServer::shown() {
  std::lock_guard lock(mutex_);
  return shown_;
}

void NotificationServer::click(guint32 id) {
  service_.emit_signal("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "default"));
}

FileManagerServer::FileManagerServer()
    : service_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
               [this](const std::string& method, GVariant* parameters) -> GVariant* {
                 if (method == "ShowItems") {
                   GVariantIter* uris = nullptr;
                   const char* startup = nullptr;
                   g_variant_get(parameters, "(as&s)", &uris, &startup);
                   const char* uri = nullptr;
                   std::lock_guard lock(mutex_);
                   while (g_variant_iter_loop(uris, "&s", &uri)) shown_.emplace_back(uri);
                   g_variant_iter_free(uris);
                 }
                 return nullptr;
               }) {}

std::vector<std::string> FileManagerServer::shown_items() {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace qb::test
