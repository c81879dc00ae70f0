// The tray icon and its menu as a panel reads them: through a StatusNotifier watcher stand-in on a
// private session bus, the indicator's properties and its dbusmenu layout, and clicks sent back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/shell/tray.hpp"
#include "support/dbus_test_services.hpp"
#include "support/xvfb_display.hpp"

namespace qb {
namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

constexpr unsigned char kOnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7a, 0x5e, 0xab, 0x3f, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The panel's side: remembers the item that registered.
class StatusNotifierWatcher {
 public:
  StatusNotifierWatcher()
      : service_("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
                 [this](const std::string& method, GVariant* parameters) -> GVariant* {
                   if (method == "RegisterStatusNotifierItem") {
                     const char* item = nullptr;
                     // "&s" only borrows the text from the message, so it is copied into item_
                     // before the handler returns.
                     g_variant_get(parameters, "(&s)", &item);
                     std::lock_guard lock(mutex_);
                     item_ = item;
                   }
                   return nullptr;
                 }) {}

  // Empty until an item has registered; the tests pump the main context until it has a value.
  std::optional<std::string> item() {
    std::lock_guard lock(mutex_);
    return item_;
  }

 private:
  // Both members stand before service_, because its handler uses them: they exist before the
  // service starts and are destroyed after it.
  std::mutex mutex_;
  std::optional<std::string> item_;
  test::DBusTestService service_;
};

// unique_ptr does not call its deleter for null, so a failed call can be held as an empty pointer.
struct VariantFree {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantFree>;

// Runs the tray icon and plays the panel in one process. The icon answers on the shared session
// connection own_, while panel_ is a second connection that sends the questions. Since this thread
// has to serve the answers too, a blocking call would wait for itself; call() therefore sends
// asynchronously and pumps the main context.
class TrayOverStatusNotifier : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The environment and the private bus must be in place before GTK starts, because it reads
    // them while starting.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    test::use_private_session_bus();
    // Static, so the display outlives the suite: GTK keeps its connection open, and the server
    // ends once that connection closes.
    static testing::XvfbDisplay display(testing::XvfbLifetime::until_last_client);
    // Only remembered here; SetUp() turns a failed start into a failure of each test.
    ready_ = display.running() && gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "GTK could not start under Xvfb";
    GError* error = nullptr;
    own_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_TRUE(own_) << (error ? error->message : "no bus");
    // The panel's own connection: the indicator answers it from this process's main context.
    panel_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(panel_) << (error ? error->message : "no bus");
  }

  // GoogleTest runs this even when an assertion stopped SetUp(), so either connection may still be
  // null.
  void TearDown() override {
    if (panel_) g_object_unref(panel_);
    if (own_) g_object_unref(own_);
  }

  // A call from the panel, answered while this thread runs the indicator's main context.
  VariantPtr call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
    // The callback fills this through the user-data pointer while the pump below runs.
    struct Pending {
      GVariant* reply = nullptr;
      bool done = false;
    } pending;
    // The destination is the unique name of own_, so the call travels over the bus and comes back
    // to this process. It fails after 5000 ms without an answer.
    g_dbus_connection_call(
        panel_, g_dbus_connection_get_unique_name(own_), path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* connection, GAsyncResult* result, gpointer data) {
          auto* waiting = static_cast<Pending*>(data);
          // The error is dropped: a failed call gives a null reply, which callers must check.
          waiting->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
          waiting->done = true;
        },
        &pending);
    EXPECT_TRUE(test::pump_main_context_until([&] { return pending.done; }));
    return VariantPtr(pending.reply);
  }

  // Returns a marker text instead of failing, so a mismatch shows up in the comparison of the
  // calling test. Object paths count as text because the "Menu" property may be one.
  std::string item_property(const std::string& item, const char* name) {
    auto reply = call(item, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return "(no reply)";
    GVariant* boxed = nullptr;
    // "v" hands over a new reference, which value releases.
    g_variant_get(reply.get(), "(v)", &boxed);
    VariantPtr value(boxed);
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)
               ? g_variant_get_string(value.get(), nullptr)
               : "(not text)";
  }

  // The menu's top-level entries as (dbusmenu id, label), separators labelled "-".
  std::vector<std::pair<int, std::string>> layout(const std::string& menu) {
    std::vector<std::pair<int, std::string>> entries;
    const gchar* all_properties[] = {nullptr};
    // Parent 0 is the root, depth -1 asks for all levels, and an empty name list asks for all
    // properties.
    auto reply = call(menu, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, all_properties));
    if (!reply) return entries;
    // The reply is (revision, root), and each node is (id, properties, children): hence child 1
    // here and child 2 on the next line.
    VariantPtr root(g_variant_get_child_value(reply.get(), 1));
    VariantPtr children(g_variant_get_child_value(root.get(), 2));
    for (gsize index = 0; index < g_variant_n_children(children.get()); ++index) {
      VariantPtr boxed(g_variant_get_child_value(children.get(), index));
      // Children arrive as an array of variants, so each one has to be unboxed before its id can
      // be read.
      VariantPtr child(g_variant_get_variant(boxed.get()));
      gint32 id = 0;
      g_variant_get_child(child.get(), 0, "i", &id);
      VariantPtr properties(g_variant_get_child_value(child.get(), 1));
      const char* label = nullptr;
      const char* type = nullptr;
      // A missing key leaves the pointer null, and a found one points into properties, so the text
      // is copied into entries before properties goes.
      g_variant_lookup(properties.get(), "label", "&s", &label);
      g_variant_lookup(properties.get(), "type", "&s", &type);
      entries.emplace_back(id, type && std::string(type) == "separator" ? "-" : (label ? label : ""));
    }
    return entries;
  }

  static inline bool ready_ = false;
  GDBusConnection* own_ = nullptr;
  GDBusConnection* panel_ = nullptr;
};

TEST_F(TrayOverStatusNotifier, PanelReadsTheMenuInOrderAndItsClicksReachTheHandler) {
  StatusNotifierWatcher watcher;
  std::vector<std::string> clicked;
  // The entry with empty id and label should reach the panel as a separator.
  auto menu = TrayMenu::create({{"live-talk", "Talk live"}, {"live-needs", "What needs me?"}, {"", ""},
                                {"live-open-main", "Open Quorbital"}, {"live-quit", "Quit Quorbital"}},
                               [&](std::string_view id) { clicked.emplace_back(id); });
  ASSERT_TRUE(menu.ok()) << menu.error();
  auto icon = TrayIcon::create({.id = "live-tray-test", .tooltip = "Quorbital", .png = kOnePixelPng}, *menu);
  ASSERT_TRUE(icon.ok()) << icon.error();
  ASSERT_TRUE(test::pump_main_context_until([&] { return watcher.item().has_value(); }));
  const std::string item = *watcher.item();

  const std::string menu_path = item_property(item, "Menu");
  auto entries = layout(menu_path);
  // Fatal, because the clicks below index entries up to 4.
  ASSERT_EQ(entries.size(), 5u);
  std::vector<std::string> labels;
  for (const auto& [id, label] : entries) labels.push_back(label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Talk live", "What needs me?", "-", "Open Quorbital", "Quit Quorbital"}));

  ASSERT_TRUE((*menu)->set_text("live-needs", "What needs me? \u00b7 2").ok());
  // The change reaches the panel's view with a delay, so the layout is fetched again until entry 1
  // shows the new label.
  ASSERT_TRUE(test::pump_main_context_until([&] { return layout(menu_path).at(1).second == "What needs me? \u00b7 2"; }));

  // Clicks "Talk live", "What needs me?" and "Quit Quorbital" by the ids read before the text
  // change, which must therefore still be valid after it.
  for (int index : {0, 1, 4}) {
    call(menu_path, "com.canonical.dbusmenu", "Event",
         g_variant_new("(isvu)", entries[index].first, "clicked", g_variant_new_int32(0), 0u));
  }
  // Waits for the count first, then compares ids and their order.
  ASSERT_TRUE(test::pump_main_context_until([&] { return clicked.size() == 3; }));
  EXPECT_EQ(clicked, (std::vector<std::string>{"live-talk", "live-needs", "live-quit"}));
}

// Shows which property follows which setter: "Title" carries the tooltip, and "XAyatanaLabel"
// carries the title.
TEST_F(TrayOverStatusNotifier, LabelAndTitleFollowTheMicrophoneTexts) {
  StatusNotifierWatcher watcher;
  auto menu = TrayMenu::create({{"live-talk", "Talk live"}}, [](std::string_view) {});
  ASSERT_TRUE(menu.ok());
  auto icon = TrayIcon::create({.id = "live-tray-mic", .tooltip = "Quorbital", .png = kOnePixelPng}, *menu);
  ASSERT_TRUE(icon.ok());
  ASSERT_TRUE(test::pump_main_context_until([&] { return watcher.item().has_value(); }));
  const std::string item = *watcher.item();
  EXPECT_EQ(item_property(item, "Title"), "Quorbital");
  (*icon)->set_title("\u25cf Mic on");
  (*icon)->set_tooltip("Quorbital \u00b7 microphone on");
  // The tooltip is set after the title, so the wait is on "Title" and the label is then read once.
  ASSERT_TRUE(test::pump_main_context_until([&] { return item_property(item, "Title") == "Quorbital \u00b7 microphone on"; }));
  EXPECT_EQ(item_property(item, "XAyatanaLabel"), "\u25cf Mic on");
  (*icon)->set_title("");
  (*icon)->set_tooltip("Quorbital");
  ASSERT_TRUE(test::pump_main_context_until([&] { return item_property(item, "Title") == "Quorbital"; }));
  EXPECT_EQ(item_property(item, "XAyatanaLabel"), "");
}

}  // namespace
}  // namespace qb
