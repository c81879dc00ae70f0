#pragma once
// The desktop shell: windows hosting web views that show the stored web interface, the bridge
// between their pages and the native core, events to the windows, and the event loop.
// Everything here runs on the main thread unless a member says otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_context.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/bridge_call.hpp"

namespace qb {

struct WindowSpec {
  std::string label;
  std::string page;  // path of an application page, e.g. "index.html" or "live"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool visible = true;
  bool focused = true;       // false: never focused by a show or its own map; a click still focuses it
  bool skip_taskbar = false;  // left out of the taskbar and the pager
};

// A monitor's area in logical points (GDK's application pixels).
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ShellOptions {
  bool test_mode = false;   // test hooks: the first-paint observer, the test module
  bool automation = false;  // allow WebDriver to drive the windows (test mode only)
  std::optional<std::string> load_url;  // test mode: show this address instead of the interface
  bool use_dev_server = false;          // load the interface from the configuration's development address
};

// A shell module answers "plugin:<name>|<operation>" calls from pages.
class ShellModule {
 public:
  virtual ~ShellModule() = default;
  virtual void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
                    BridgeResponder respond) = 0;
  // A call that carries raw bytes beside its arguments (a request body, say), handed over without
  // any text encoding. Modules without such operations refuse it.
  virtual void call_with_bytes(std::string_view, const nlohmann::json&, std::string, std::string_view,
                               BridgeResponder respond) {
    respond(fail("This operation takes no bytes."));
  }
};

// On a machine with only software GL, keeps GL out of start-up through the environment that GTK and
// WebKit (and the web processes, which inherit it) read as they start. Call first thing, before any
// thread exists; a value the user gave is kept.
void prepare_graphics_environment();

// Answers a command call and returns true, or returns false when it is not one of its commands.
using CommandHandler = std::function<bool(BridgeCall, BridgeResponder)>;

class Shell final : public AppHandle {
 public:
  Shell(const AppContext& context, ShellOptions options);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens the display and prepares the web context. Fails without a display.
  Result<void> init();

  void set_command_handler(CommandHandler handler);
  // Registers a module under `name`; the first registration of a name is kept.
  void register_module(std::string name, std::unique_ptr<ShellModule> module);
  ShellModule* module(std::string_view name) const;

  // Creates the configured windows, runs `setup` once, then the event loop until an exit.
  // After the loop `on_exit` runs; the result is the exit status, or the setup error.
  Result<int> run(std::function<Result<void>()> setup, std::function<void()> on_exit);

  Result<void> create_window(const WindowSpec& spec);
  bool has_window(std::string_view label) const;
  // With `focus`, the window is raised and focused with the X server's current time, which
  // focus-stealing prevention lets through; without it, it is shown as it is (never presented).
  Result<void> show_window(std::string_view label, bool focus);
  Result<void> hide_window(std::string_view label);
  // Sizes and places in logical points.
  Result<void> resize_window(std::string_view label, int width, int height);
  Result<void> move_window(std::string_view label, int x, int y);
  // The monitor the window is on, when it is open and has one.
  std::optional<MonitorArea> window_monitor(std::string_view label) const;
  // The display's primary monitor, else its first; none without monitors.
  std::optional<MonitorArea> primary_monitor() const;
  // A page of window `label` listens to `event` from now on: events to that window held for it
  // are delivered in order.
  void note_listener(std::string_view label, std::string_view event);
  // Whether the window has the keyboard focus; false when it is not open. Safe from any thread
  // (another thread waits up to a second for the main loop to answer).
  bool window_is_active(std::string_view label);

  // AppHandle: safe from any thread.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  Result<std::filesystem::path> app_data_dir() const override;
  void exit(int status) override;
  ServiceRegistry* services() override { return services_; }
  void set_services(ServiceRegistry& services) { services_ = &services; }

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  ServiceRegistry* services_ = nullptr;
};

}  // namespace qb
