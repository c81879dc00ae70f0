#pragma once
// Stand-ins for desktop services on a private session bus: each owns its well-known name and
// answers on its own thread, so a blocking call from the test thread gets its reply.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace qb::test {

// Starts one private session bus for the process (DBUS_SESSION_BUS_ADDRESS points at it) and
// keeps it until the process ends. Call before anything connects to the session bus.
void use_private_session_bus();

// Runs the default main context until `done` holds, or gives up after a generous guard.
bool pump_main_context_until(const std::function<bool()>& done);

class DBusTestService {
 public:
  // Handles one method call; the answer is the reply parameters (may be null for none).
  using Handler = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

  DBusTestService(std::string name, std::string path, std::string introspection_xml, Handler handler);
  ~DBusTestService();
  DBusTestService(const DBusTestService&) = delete;
  DBusTestService& operator=(const DBusTestService&) = delete;

  void emit_signal(const char* interface, const char* signal, GVariant* parameters);

 private:
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  void serve();

  std::string name_, path_, xml_;
  Handler handler_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
  std::thread thread_;
};

// org.freedesktop.Notifications, recording each Notify.
class NotificationServer {
 public:
  struct Shown {
    std::string summary, body;
    std::vector<std::string> actions;
    bool suppress_sound = false;
    guint32 id = 0;
  };

  explicit NotificationServer(std::vector<std::string> capabilities);
  std::vector<Shown> shown();
  void click(guint32 id);  // ActionInvoked(id, "default")

 private:
  std::vector<std::string> capabilities_;
  std::mutex mutex_;
  std::vector<Shown> shown_;
  DBusTestService service_;
};

// org.freedesktop.FileManager1, recording the URIs of each ShowItems.
class FileManagerServer {
 public:
  FileManagerServer();
  std::vector<std::string> shown_items();

 private:
  std::mutex mutex_;
  std::vector<std::string> shown_;
  DBusTestService service_;
};

}  // namespace qb::test
