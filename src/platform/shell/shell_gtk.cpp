// The desktop shell on GTK 3 and WebKitGTK 4.1.

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/frame_sources.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/shell_gtk.hpp"
#include "platform/system/data_dir.hpp"
#include "platform/system/gobject_ptr.hpp"

namespace qb {
namespace {

// Registered with the web context in Shell::init. kAppOrigin and the host test in
// on_scheme_request have to stay in step with this name.
constexpr const char* kScheme = "quorbital";
constexpr const char* kAppOrigin = "quorbital://app";
constexpr const char* kLogTarget = "app_lib::shell";
// The key under which each window widget and each content manager carries its own copy of the
// window's label; callbacks that receive only the GObject find their entry through it.
constexpr const char* kLabelKey = "qb-window-label";
// The application page's door for calls that carry raw bytes (request bodies): a POST of the bytes
// to this path of the application's origin, the call named in the query, the window's body key in
// a header.
constexpr const char* kBodyCallPath = "/.bridge/call";
constexpr const char* kBodyKeyHeader = "X-Quorbital-Body-Key";
// Events to one window that its page does not listen to yet wait this long, this many at most.
constexpr auto kHeldEventLifetime = std::chrono::seconds(10);
constexpr std::size_t kHeldEventLimit = 16;

// Turns 32 bytes into 64 lowercase hex digits. Each byte takes two places, so 10 is written "0a",
// and the text can go into a script or a header without escaping.
std::string random_secret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    for (auto& byte : bytes) byte = static_cast<unsigned char>(g_random_int());
  }
  std::string hex;
  for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
  return hex;
}

// The length test comes first because CRYPTO_memcmp reads the same number of bytes from both
// texts. That comparison takes equally long wherever the first difference lies.
bool same_secret(const std::string& expected, const std::string& given) {
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
}

std::string page_url(std::string_view origin, std::string_view page) {
  if (page.empty() || page == "index.html" || page == "/") return std::string(origin) + "/";
  if (page.front() == '/') page.remove_prefix(1);
  return fmt::format("{}/{}", origin, page);
}

// Software GL only (no render node): WebKit's GL compositing then costs start-up time and memory.
bool only_software_gl() {
  std::error_code error;
  // With the error argument a missing directory yields an empty range instead of an exception, so
  // a machine without /dev/dri counts as software only.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}


// The user's languages as the web view should offer them ("ru-RU"), from the locale settings;
// "C", "POSIX" and encoded or modified forms are left out.
std::vector<std::string> preferred_languages() {
  std::vector<std::string> languages;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    std::string language = *name;
    // "ru_RU.UTF-8" is dropped here, while the plain "ru_RU" that GLib lists beside it passes and
    // becomes "ru-RU" below. The order of preference is kept and duplicates are left out.
    if (language == "C" || language == "POSIX" || language.find_first_of(".@") != std::string::npos) continue;
    std::replace(language.begin(), language.end(), '_', '-');
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
  }
  return languages;
}

// A missing member and one of another type both read as empty text, so callers need no type checks
// of their own.
std::string string_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Wraps a result in the envelope shared by both ways a page can call: {"ok":true,"value":...} on
// success, {"ok":false,"error":...} on failure.
std::string reply_text(const Result<nlohmann::ordered_json>& result) {
  nlohmann::ordered_json reply;
  if (result) {
    reply = {{"ok", true}, {"value", *result}};
  } else {
    reply = {{"ok", false}, {"error", result.error()}};
  }
  // The replace handler substitutes invalid UTF-8; the default one would throw and leave the call
  // without its answer.
  return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// One pending answer to a page's call. Answered on the main thread, exactly once.
class PendingReply {
 public:
  // Takes its own references, because the answer may come long after the signal handler that
  // received the reply has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // Runs when the last copy of the responder is gone. If nobody answered, the page gets an error
  // instead of waiting forever.
  ~PendingReply() {
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "The call was dropped.");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    // Later answers are ignored, so a responder that is called twice does no harm to the first
    // reply.
    if (answered_) return;
    answered_ = true;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

// The X server's current time, which focus-stealing prevention accepts for a raise the user asked
// for; the current-time constant elsewhere.
guint32 server_time(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  // A window that was never shown has no GdkWindow yet; realizing it creates one to ask the server
  // with.
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

MonitorArea area_of(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  return {geometry.x, geometry.y, geometry.width, geometry.height};
}

// The result becomes text on the calling thread, and only that text travels to the main thread,
// where the WebKit objects are used. The shared pointer is there because std::function has to be
// copyable.
BridgeResponder responder_for(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](Result<nlohmann::ordered_json> result) {
    post_to_main([pending, text = reply_text(result)] { pending->answer(text); });
  };
}

}  // namespace

// A message kept back by emit_to: `message` is the finished JSON text, `event` the name it is
// matched by, and `sent` the start of its lifetime.
struct HeldEvent {
  std::string event;
  std::string message;
  std::chrono::steady_clock::time_point sent;
};

// The state of one open window. Signal handlers hold the address of an entry, so entries live on
// the heap and moving the owning pointer into the map does not disturb them.
struct WindowEntry {
  std::string label;
  // Written into the bridge script of the isolated world; each bridge message has to bring it
  // back, and on_script_message compares the two.
  std::string secret;
  std::string body_key;  // known to the window's application page, for calls carrying bytes
  GtkWidget* window = nullptr;
  GtkWidget* chrome = nullptr;  // vertical box: menu bar (if any) above the web view
  WebKitWebView* view = nullptr;
  // Events the current page listens to since it began loading, and those sent to this window
  // before its page listened to them, oldest first.
  std::set<std::string, std::less<>> listening;
  std::deque<HeldEvent> held;
  // The latest single press of the primary button in root coordinates, with its server time; empty
  // until the first press.
  std::optional<PointerPress> last_primary_press;

  // The queue is ordered by sending time, so the loop can stop at the first event that is still
  // fresh.
  void drop_expired_events() {
    const auto now = std::chrono::steady_clock::now();
    while (!held.empty() && now - held.front().sent > kHeldEventLifetime) held.pop_front();
  }

  // Expired events leave first, so a live one is pushed out only when 16 live ones are already
  // waiting; the seventeenth then replaces the oldest.
  void hold(std::string event, std::string message) {
    drop_expired_events();
    if (held.size() == kHeldEventLimit) held.pop_front();
    held.push_back({std::move(event), std::move(message), std::chrono::steady_clock::now()});
  }

  // Takes out the held events named `event`, in the order they were sent.
  std::vector<std::string> release(std::string_view event) {
    // Expiry is applied here too, since a page may start to listen long after the last call to
    // hold.
    drop_expired_events();
    std::vector<std::string> released;
    std::erase_if(held, [&](HeldEvent& waiting) {
      if (waiting.event != event) return false;
      released.push_back(std::move(waiting.message));
      return true;
    });
    return released;
  }
};

// The state behind Shell and the receiver of most GTK and WebKit callbacks, which get its address
// as their data. It is used on the main thread; calls from other threads arrive through
// post_to_main.
struct Shell::Impl {
  Impl(Shell& shell, const AppContext& context, ShellOptions options)
      : shell(shell),
        context(context),
        options(std::move(options)),
        frame_sources(policy_directive_sources(context.config.content_security_policy, "frame-src")) {}

  Shell& shell;
  // Borrowed, so the context has to outlive the shell.
  const AppContext& context;
  ShellOptions options;
  const std::vector<std::string> frame_sources;  // what frames inside the application's pages may load
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<ShellModule>, std::less<>> modules;
  CommandHandler command_handler;
  bool software_gl = false;
  bool loop_running = false;
  // Set once by quit. It is kept apart from loop_running because an exit may be asked for before
  // the loop starts.
  bool quit_requested = false;
  int exit_status = 0;
  std::vector<guint> signal_sources;

  std::string app_origin() const {
    if (options.use_dev_server && !context.config.dev_url.empty()) {
      std::string origin = context.config.dev_url;
      while (!origin.empty() && origin.back() == '/') origin.pop_back();
      return origin;
    }
    return kAppOrigin;
  }

  bool shows_application_page(WebKitWebView* view) const {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return false;
    const std::string prefix = app_origin() + "/";
    return std::string_view(uri).starts_with(prefix);
  }

  // Returns a borrowed pointer that lasts until the window is destroyed, or null when no such
  // window is open.
  WindowEntry* find(std::string_view label) const {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
  }

  void quit(int status) {
    // The first request decides the exit status; later ones change nothing.
    if (quit_requested) return;
    quit_requested = true;
    exit_status = status;
    // Before the loop runs there is nothing to stop, so the request is only recorded and
    // Shell::run skips the loop.
    if (loop_running) gtk_main_quit();
  }

  void deliver(WindowEntry& entry, const std::string& message) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // The message travels as a named argument and is not pasted into the script text, so quotes
    // and line breaks in it need no escaping.
    g_variant_builder_add(&builder, "{sv}", "message", g_variant_new_string(message.c_str()));
    // Nothing waits for the script: no callback is given, and the guard in its text makes it a
    // no-op in a page without the bridge object.
    webkit_web_view_call_async_javascript_function(
        entry.view, "if (window.__QUORBITAL_INTERNALS__) window.__QUORBITAL_INTERNALS__.deliver(message);", -1,
        g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void handle_call(WindowEntry& entry, const nlohmann::json& message, BridgeResponder respond) {
    BridgeCall call;
    call.window_label = entry.label;
    call.name = string_member(message, "cmd");
    call.bytes_payload = message.contains("bytes") && message["bytes"] == true;
    // The arguments arrive as JSON text inside the JSON message and stay text here; for module
    // calls route_to_module parses them.
    call.args_json = string_member(message, "args");

    if (call.name.starts_with("plugin:")) {
      route_to_module(call, std::move(respond));
      return;
    }
    // Copied because `call` is moved into the handler and the refusal below still needs the name.
    // For the same reason `respond` is passed as a copy: the original answers when the handler
    // returns false.
    const std::string name = call.name;
    if (!command_handler || !command_handler(std::move(call), respond)) {
      respond(fail(fmt::format("Command {} not found", name)));
    }
  }

  // Pages reach a module only through the permission authority; the test module, present only in
  // test mode, stays outside it.
  void route_to_module(const BridgeCall& call, BridgeResponder respond, std::optional<std::string> bytes = {}) {
    // "plugin:event|listen" leaves "event|listen", which splits at the bar into module "event" and
    // operation "listen".
    const std::string_view target = std::string_view(call.name).substr(std::string_view("plugin:").size());
    const auto bar = target.find('|');
    if (bar == std::string_view::npos) {
      respond(fail(fmt::format("Command {} not found", call.name)));
      return;
    }
    // Both are views into call.name, valid only while `call` lives; a module that answers later
    // has to copy what it wants to keep.
    const std::string_view module_name = target.substr(0, bar), operation = target.substr(bar + 1);
    ShellModule* module = shell.module(module_name);
    if (module_name != "test") {
      // Permission is settled before the module's presence is looked at, so an ungranted call gets
      // the refusal even when no such module is registered.
      auto granted = permission_authority().authorize(call.window_label, module_name, operation);
      if (!granted) {
        log::warn(kLogTarget, "Refused {}.{} for window {}", module_name, operation, call.window_label);
        respond(std::move(granted).take_error());
        return;
      }
      if (!module) {
        respond(fail(not_available_sentence(module_name, operation)));
        return;
      }
    }
    // Only the name "test" can get here without a module; it then reads like any unknown command.
    if (!module) {
      respond(fail(fmt::format("Command {} not found", call.name)));
      return;
    }
    auto args = nlohmann::json::parse(call.args_json, nullptr, false);
    // Missing or malformed argument text becomes an empty object, so a module is never handed a
    // discarded value.
    if (args.is_discarded()) args = nlohmann::json::object();
    // An empty body still counts as bytes: the optional is set for each body call, whatever its
    // length.
    if (bytes) {
      module->call_with_bytes(operation, args, std::move(*bytes), call.window_label, std::move(respond));
      return;
    }
    module->call(operation, args, call.window_label, std::move(respond));
  }

  // A scheme request knows its web view but not the window's label, hence the search by view.
  WindowEntry* find_by_view(WebKitWebView* view) const {
    for (const auto& [label, entry] : windows) {
      if (entry->view == view) return entry.get();
    }
    return nullptr;
  }

  // A call with bytes is taken only from a window's own application page that knows the window's
  // body key (no frame can read it), and then meets the same permission authority as every other
  // call. The engine sends no Origin for the page's own requests; one from elsewhere is refused.
  bool authentic_body_call(WebKitURISchemeRequest* request, const WindowEntry* entry) const {
    // A null entry means that the request's view belongs to no open window.
    if (!entry || !shows_application_page(entry->view)) return false;
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    // Null when the header is absent, which refuses the call in the line below.
    const char* key = soup_message_headers_get_one(headers, kBodyKeyHeader);
    return (!origin || app_origin() == origin) && key && same_secret(entry->body_key, key);
  }

  void handle_body_call(WebKitURISchemeRequest* request, GUri* uri) {
    WindowEntry* entry = find_by_view(webkit_uri_scheme_request_get_web_view(request));
    // Made before the checks because refusals go through it too. It holds a reference to the
    // request, so an answer may also come after this handler has returned.
    auto respond = body_call_responder(request);
    if (!authentic_body_call(request, entry)) {
      log::warn(kLogTarget, "Refused a call with bytes that did not come from an application page of window {}",
                entry ? entry->label : "(unknown)");
      respond(fail("The call was refused: it did not come from an application page."));
      return;
    }
    // The body is read only after the call has been accepted.
    auto bytes = read_request_body(request);
    if (!bytes) return respond(std::move(bytes).take_error());
    BridgeCall call;
    call.window_label = entry->label;
    call.name = query_value(uri, "cmd");
    call.args_json = query_value(uri, "args");
    // Only module operations can take bytes; an ordinary command sent this way is answered as not
    // found.
    if (!call.name.starts_with("plugin:")) return respond(fail(fmt::format("Command {} not found", call.name)));
    route_to_module(call, std::move(respond), std::move(*bytes));
  }

  // The address was parsed with its percent encoding left in place, so an encoded "&" inside a
  // value does not split it; g_uri_parse_params decodes each value afterwards. An absent parameter
  // gives empty text.
  static std::string query_value(GUri* uri, const char* name) {
    const char* query = g_uri_get_query(uri);
    if (!query) return {};
    GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!params) return {};
    const auto* value = static_cast<const char*>(g_hash_table_lookup(params, name));
    // Copied out before the table, which owns the value, is released.
    std::string found = value ? value : "";
    g_hash_table_unref(params);
    return found;
  }

  // Reads in steps of 1 MiB until a step comes back short, which marks the end. A body of 1.5 MiB
  // takes a full step and a half one; a body of exactly 1 MiB needs a second step that reads
  // nothing. The reads block the calling thread.
  static Result<std::string> read_request_body(WebKitURISchemeRequest* request) {
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    std::string bytes;
    // A request without a body is an empty payload, not an error.
    if (!stream) return bytes;
    constexpr gsize kReadSize = 1 << 20;
    for (;;) {
      const std::size_t start = bytes.size();
      bytes.resize(start + kReadSize);
      gsize read = 0;
      GError* raw_error = nullptr;
      const gboolean ok = g_input_stream_read_all(stream.get(), bytes.data() + start, kReadSize, &read, nullptr,
                                                  &raw_error);
      GErrorPtr error(raw_error);
      // Cuts off the unfilled part of the step, so the text never ends in padding.
      bytes.resize(start + read);
      if (!ok) return fail(fmt::format("The bytes of the call could not be read: {}", error ? error->message : ""));
      if (read < kReadSize) return bytes;
    }
  }

  // Answers the page's POST with the reply the bridge would give, on the main thread.
  static BridgeResponder body_call_responder(WebKitURISchemeRequest* request) {
    auto held = std::shared_ptr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                        [](WebKitURISchemeRequest* owned) { g_object_unref(owned); });
    return [held](Result<nlohmann::ordered_json> result) {
      post_to_main([held, text = reply_text(result)] {
        // The HTTP status is 200 even for a failed call; the failure is told inside the JSON, as
        // on the script bridge.
        finish_scheme_request(held.get(), AssetResponse{200, "application/json", text, ""});
      });
    };
  }

  // Copies the body into GBytes, so `asset` may be a temporary while WebKit still reads the
  // stream.
  static void finish_scheme_request(WebKitURISchemeRequest* request, const AssetResponse& asset) {
    GBytesPtr bytes(g_bytes_new(asset.body.data(), asset.body.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), asset.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!asset.content_security_policy.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy.c_str());
    }
    // The response takes over the headers, which is why they are not released here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Entry point of the script bridge. It returns TRUE on each path, telling WebKit that the reply
  // is taken care of, either at once or later through the responder.
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    auto respond = responder_for(pending);
    // Each view has its own content manager, so the label stored on it tells which window is
    // speaking without relying on the message.
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    WindowEntry* entry = label ? impl->find(label) : nullptr;

    nlohmann::json message;
    // A value that is not a string leaves `message` null, and text that is not JSON gives a
    // discarded value; neither is an object, so both fail the test below.
    if (jsc_value_is_string(value)) {
      GCharPtr text(jsc_value_to_string(value));
      message = nlohmann::json::parse(text.get(), nullptr, false);
    }
    // All conditions must hold together: the window is open, the message is an object carrying
    // that window's secret as a string, and the view currently shows an application page. The type
    // test comes before get, which would throw on another type.
    const bool authentic = entry && message.is_object() && message.contains("secret") &&
                           message["secret"].is_string() &&
                           same_secret(entry->secret, message["secret"].get<std::string>()) &&
                           impl->shows_application_page(entry->view);
    if (!authentic) {
      log::warn(kLogTarget, "Refused a bridge message that did not come from an application page of window {}",
                label ? label : "(unknown)");
      respond(fail("The call was refused: it did not come from an application page."));
      return TRUE;
    }
    impl->handle_call(*entry, message, std::move(respond));
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    GErrorPtr error;
    GError* raw_error = nullptr;
    // Null for an address that cannot be parsed; it then falls through to the 404 answer.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, &raw_error);
    error.reset(raw_error);
    const bool app_host = uri && g_strcmp0(g_uri_get_host(uri), "app") == 0;
    // The call path is tested before the assets, so a stored file of that name would never be
    // served.
    if (app_host && g_strcmp0(g_uri_get_path(uri), kBodyCallPath) == 0) {
      impl->handle_body_call(request, uri);
      g_uri_unref(uri);
      return;
    }
    AssetResponse asset{404, "text/plain", "Not found", ""};
    if (app_host) asset = impl->context.assets->serve(g_uri_get_path(uri));
    // The path passed to serve belongs to the parsed address, so the address is released only
    // afterwards.
    if (uri) g_uri_unref(uri);
    finish_scheme_request(request, asset);
  }

  // The bare origin is compared separately because the prefix test includes the slash. The address
  // given through load_url counts as the application's own.
  bool is_application_address(std::string_view uri) const {
    return uri.starts_with(app_origin() + "/") || uri == app_origin() || uri.starts_with("about:") ||
           (options.load_url && uri.starts_with(*options.load_url));
  }

  // The window never leaves the application's origin. Frames inside its pages may also load what
  // the policy's `frame-src` admits; a navigation does not say which frame it is for, so such an
  // address is let through to its answer, and an answer for the window's own page that is not the
  // application's is refused there.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // TRUE says that the decision was made here, FALSE leaves it to WebKit's default. Requests for
    // a new window are turned down whatever their address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Answers for frames, images and other resources are left alone; only the document of the
      // window itself is held to the application's addresses.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string_view uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (impl->is_application_address(uri)) return FALSE;
      log::info(kLogTarget, "Kept the window on the application: refused a page from elsewhere");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (impl->is_application_address(uri) || frame_sources_admit(uri, impl->frame_sources)) return FALSE;
    log::info(kLogTarget, "Kept the window on the application: refused navigation away from it");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A new page starts with no listeners; what was held for the window stays held for it.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    // Cleared at the very start of a load, so events sent during a reload are held until the new
    // page listens.
    if (load_event == WEBKIT_LOAD_STARTED) static_cast<WindowEntry*>(data)->listening.clear();
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // A double click also produces separate event types, which this test leaves out.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      static_cast<WindowEntry*>(data)->last_primary_press =
          PointerPress{event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
    }
    // FALSE lets the press go on to the web view; TRUE would swallow the click.
    return FALSE;
  }

  // Forgets the window, which frees its entry. Closing the last one ends the loop with status 0.
  static void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
    if (label) {
      auto found = impl->windows.find(std::string_view(label));
      if (found != impl->windows.end()) impl->windows.erase(found);
    }
    if (impl->windows.empty()) impl->quit(0);
  }

  // Gives the automation session the existing main view instead of making a new one, or null when
  // that window is gone.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WindowEntry* main = impl->find("main");
    return main ? main->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  }

  // GLib calls this from the main loop and not inside the signal handler itself, so ordinary code
  // may run here.
  static gboolean on_unix_signal(gpointer data) {
    static_cast<Impl*>(data)->quit(0);
    // Keeps the source installed, so the id in signal_sources is still valid when ~Shell removes
    // it.
    return G_SOURCE_CONTINUE;
  }

  // Top frame of application pages only; `world` none for the page's own world.
  void add_user_script(WebKitUserContentManager* manager, const std::string& source, const char* world = nullptr) {
    const std::string allowed = app_origin() + "/*";
    // WebKit expects the list to end with a null pointer.
    const char* allow_list[] = {allowed.c_str(), nullptr};
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, allow_list, nullptr)
              : webkit_user_script_new(source.c_str(), frames, time, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  // Everything the page depends on is attached to the content manager first, because the view
  // takes the manager at construction and scripts run from the start of the first document.
  WebKitWebView* create_view(WindowEntry& entry) {
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    g_object_set_data_full(G_OBJECT(manager.get()), kLabelKey, g_strdup(entry.label.c_str()), g_free);
    // The secret goes only into the bridge's own script world, where the page's scripts cannot
    // read it; the script below runs in the page's world and gets the label and the body key.
    add_user_script(manager.get(), bridge_world_script(entry.secret), kBridgeWorldName);
    // With a development server the origin differs from kAppOrigin, and the page script is given
    // an empty body key.
    add_user_script(manager.get(), bridge_page_script(entry.label, app_origin() == kAppOrigin ? entry.body_key : ""));
    if (options.test_mode) {
      add_user_script(manager.get(), first_paint_observer_script());
      add_user_script(manager.get(), event_probe_script());
    }
    // The part after the two colons is the handler's name, so it has to equal kBridgeHandlerName.
    // Connecting before registering leaves no moment in which a message could arrive unheard.
    g_signal_connect(manager.get(), "script-message-with-reply-received::quorbital", G_CALLBACK(on_script_message),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), kBridgeHandlerName,
                                                                            kBridgeWorldName);
    if (options.test_mode) {
      // The floor for the bridge benchmark: a bare script-message round trip with no bridge work.
      g_signal_connect(manager.get(), "script-message-with-reply-received::quorbital-echo",
                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer) -> gboolean {
                         webkit_script_message_reply_return_value(reply, value);
                         return TRUE;
                       }),
                       nullptr);
      webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "quorbital-echo", nullptr);
    }

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), options.test_mode);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    // The application's own pages play short sounds without a click first (the Live window opens
    // from the tray or a shortcut while another program has the focus).
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    if (software_gl) {
      webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                              "user-content-manager", manager.get(), "settings", settings.get(),
                                              "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                              nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    return view;
  }

  // Builds the context shared by all windows, with page data under the application's data
  // directory and the cache under the user's cache directory.
  GObjectPtr<WebKitWebContext> make_web_context() {
    auto data_dir = shell.app_data_dir();
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (data_dir) {
      const auto base = (*data_dir / "webview").string();
      const auto cache = (std::filesystem::path(g_get_user_cache_dir()) / context.config.identifier / "webview").string();
      data_manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                              base.c_str(), "base-cache-directory", cache.c_str(),
                                                              nullptr));
    } else {
      // Without a data directory the web views still work, but their storage is kept in memory and
      // ends with the program.
      data_manager = webkit_website_data_manager_new_ephemeral();
    }
    GObjectPtr<WebKitWebContext> made(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr)));
    // The context holds its own reference to the data manager; this drops the one from creation.
    g_object_unref(data_manager);
    return made;
  }
};

// GL would run on the CPU here: GTK then skips probing GLX for its visuals, and WebKit sets up no GL
// display and no compositing.
void prepare_graphics_environment() {
  if (!only_software_gl()) return;
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
}

Shell::Shell(const AppContext& context, ShellOptions options)
    : impl_(std::make_unique<Impl>(*this, context, std::move(options))) {}

Shell::~Shell() {
  // The signal sources carry the Impl's address, so they go before it does.
  for (guint source : impl_->signal_sources) g_source_remove(source);
  // With the entries in a local map, lookups by label find no window while the widgets are being
  // torn down.
  auto windows = std::move(impl_->windows);
  for (auto& [label, entry] : windows) {
    // Without this, destroying a window would run on_window_destroy, which looks into the map and
    // asks the loop to quit.
    g_signal_handlers_disconnect_by_data(entry->window, impl_.get());
    gtk_widget_destroy(entry->window);
  }
}

Result<void> Shell::init() {
  impl_->software_gl = only_software_gl();
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("Unable to open the display: is DISPLAY set and reachable?");
  }
  // Has to come before any post_to_main, which compares the calling thread with the one recorded
  // here.
  mark_main_thread();
  impl_->web_context = impl_->make_web_context();
  WebKitWebContext* web_context = impl_->web_context.get();
  // The scheme must be known before the first page is loaded. No destroy callback is given, since
  // the Shell owns the Impl.
  webkit_web_context_register_uri_scheme(web_context, kScheme, Impl::on_scheme_request, impl_.get(), nullptr);
  const auto languages = preferred_languages();
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    // These pointers borrow from `languages`, which lives until the call below is done.
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context, list.data());
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Pages of the custom scheme are treated like pages from a secure origin, and the next line lets
  // requests to the scheme take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (impl_->options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(Impl::on_automation_started), impl_.get());
  }
  impl_->signal_sources.push_back(g_unix_signal_add(SIGTERM, Impl::on_unix_signal, impl_.get()));
  impl_->signal_sources.push_back(g_unix_signal_add(SIGINT, Impl::on_unix_signal, impl_.get()));
  return {};
}

void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }

void Shell::register_module(std::string name, std::unique_ptr<ShellModule> module) {
  // try_emplace leaves a taken name as it is, so pointers handed out by module() stay valid and
  // the duplicate is destroyed on return.
  impl_->modules.try_emplace(std::move(name), std::move(module));
}

ShellModule* Shell::module(std::string_view name) const {
  auto found = impl_->modules.find(name);
  return found == impl_->modules.end() ? nullptr : found->second.get();
}

// The main window exists before `setup` runs, so setup may install a menu or send events to it. If
// either step fails, the error is returned at once and neither the loop nor `on_exit` runs.
Result<int> Shell::run(std::function<Result<void>()> setup, std::function<void()> on_exit) {
  const auto& main = impl_->context.config.main_window;
  QB_TRY(create_window(WindowSpec{.label = main.label,
                                  .page = main.page,
                                  .title = main.title,
                                  .width = main.width,
                                  .height = main.height,
                                  .min_width = main.min_width,
                                  .min_height = main.min_height}));
  QB_TRY(setup());
  // An exit called on the main thread during `setup` takes effect immediately, so the loop is
  // skipped here while `on_exit` still runs.
  if (!impl_->quit_requested) {
    impl_->loop_running = true;
    gtk_main();
    impl_->loop_running = false;
  }
  on_exit();
  return impl_->exit_status;
}

Result<void> Shell::create_window(const WindowSpec& spec) {
  if (impl_->find(spec.label)) return fail(fmt::format("A window labelled {} already exists.", spec.label));
  auto entry = std::make_unique<WindowEntry>();
  entry->label = spec.label;
  // Both are drawn anew for each window and must be set before create_view, which writes them into
  // the page's scripts.
  entry->secret = random_secret();
  entry->body_key = random_secret();
  entry->view = impl_->create_view(*entry);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = window;
  g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strdup(spec.label.c_str()), g_free);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focused);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
  // GTK sizes a window that cannot be resized by its size request and not by the default size, so
  // the request carries the wanted size.
  if (!spec.resizable) gtk_widget_set_size_request(window, spec.width, spec.height);

  entry->chrome = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end, leaving the start of the box to a menu bar that may be added later.
  gtk_box_pack_end(GTK_BOX(entry->chrome), GTK_WIDGET(entry->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), entry->chrome);
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::on_window_destroy), impl_.get());
  // A page that closes itself destroys the window, which leads on to on_window_destroy.
  g_signal_connect(entry->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer widget) {
                     gtk_widget_destroy(GTK_WIDGET(widget));
                   }),
                   window);
  // The entry's address stays the same when its owning pointer is moved into the map below.
  g_signal_connect(entry->view, "load-changed", G_CALLBACK(Impl::on_load_changed), entry.get());
  g_signal_connect(entry->view, "button-press-event", G_CALLBACK(Impl::on_button_press), entry.get());

  // Only the window labelled "main" follows load_url; the others show their own page.
  const std::string url = impl_->options.load_url && spec.label == "main"
                              ? *impl_->options.load_url
                              : page_url(impl_->app_origin(), spec.page);
  webkit_web_view_load_uri(entry->view, url.c_str());
  if (spec.visible) {
    gtk_widget_show_all(window);
  } else {
    // The content is marked visible while the window stays hidden, so showing the window later is
    // enough to show everything.
    gtk_widget_show_all(entry->chrome);
  }
  if (spec.focused) gtk_widget_grab_focus(GTK_WIDGET(entry->view));
  impl_->windows.emplace(spec.label, std::move(entry));
  return {};
}

bool Shell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

Result<void> Shell::show_window(std::string_view label, bool focus) {
  WindowEntry* entry = impl_->find(label);
  if (!entry) return fail(fmt::format("No window labelled {} is open.", label));
  if (focus) {
    gtk_window_present_with_time(GTK_WINDOW(entry->window), server_time(entry->window));
  } else {
    // Only makes the window visible, without asking for a raise or for focus.
    gtk_widget_show(entry->window);
  }
  return {};
}

Result<void> Shell::resize_window(std::string_view label, int width, int height) {
  WindowEntry* entry = impl_->find(label);
  if (!entry) return fail(fmt::format("No window labelled {} is open.", label));
  // Replaces the size request made by create_window, which would otherwise hold a fixed window at
  // its old size.
  if (!gtk_window_get_resizable(GTK_WINDOW(entry->window))) gtk_widget_set_size_request(entry->window, width, height);
  // The default size serves a window that has not been shown yet, the resize one that is already
  // up.
  gtk_window_set_default_size(GTK_WINDOW(entry->window), width, height);
  gtk_window_resize(GTK_WINDOW(entry->window), width, height);
  return {};
}

Result<void> Shell::move_window(std::string_view label, int x, int y) {
  WindowEntry* entry = impl_->find(label);
  if (!entry) return fail(fmt::format("No window labelled {} is open.", label));
  gtk_window_move(GTK_WINDOW(entry->window), x, y);
  return {};
}

std::optional<MonitorArea> Shell::window_monitor(std::string_view label) const {
  WindowEntry* entry = impl_->find(label);
  GdkWindow* window = entry ? gtk_widget_get_window(entry->window) : nullptr;
  // A window that was never realized has no GdkWindow and so is on no monitor yet.
  if (!window) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
  return monitor ? std::optional(area_of(monitor)) : std::nullopt;
}

std::optional<MonitorArea> Shell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor, Wayland ones among them; the first monitor stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor ? std::optional(area_of(monitor)) : std::nullopt;
}

void Shell::note_listener(std::string_view label, std::string_view event) {
  WindowEntry* entry = impl_->find(label);
  if (!entry) return;
  // The event is marked as listened to before the held messages go out. emit_to decides on the
  // same thread, so a newer event cannot overtake the held ones.
  entry->listening.emplace(event);
  for (const auto& message : entry->release(event)) impl_->deliver(*entry, message);
}

Result<void> Shell::hide_window(std::string_view label) {
  WindowEntry* entry = impl_->find(label);
  if (!entry) return fail(fmt::format("No window labelled {} is open.", label));
  // The entry remains and the page stays loaded, so hiding the last visible window does not end
  // the program.
  gtk_widget_hide(entry->window);
  return {};
}

bool Shell::window_is_active(std::string_view label) {
  // Holds its own copy of the label, because the question may run after the caller has stopped
  // waiting and its text is gone.
  auto ask = [impl = impl_.get(), label = std::string(label)] {
    WindowEntry* entry = impl->find(label);
    return entry && gtk_window_is_active(GTK_WINDOW(entry->window));
  };
  if (on_main_thread()) return ask();
  // Shared with the posted work, so a late answer still has a promise to write to after the wait
  // below has given up.
  auto answer = std::make_shared<std::promise<bool>>();
  auto asked = answer->get_future();
  post_to_main([answer, ask] { answer->set_value(ask()); });
  // No answer within a second counts as not active. The order matters: get would block if it were
  // called before the answer is ready.
  return asked.wait_for(std::chrono::seconds(1)) == std::future_status::ready && asked.get();
}

GtkWidget* window_chrome(Shell& shell, std::string_view label) {
  WindowEntry* entry = shell.impl().find(label);
  return entry ? entry->chrome : nullptr;
}

GtkWidget* window_widget(Shell& shell, std::string_view label) {
  WindowEntry* entry = shell.impl().find(label);
  return entry ? entry->window : nullptr;
}

std::optional<PointerPress> last_primary_press(Shell& shell, std::string_view label) {
  WindowEntry* entry = shell.impl().find(label);
  return entry ? entry->last_primary_press : std::nullopt;
}

// Runs `body` as a function in the page's own world and answers with its return value as JSON,
// later and through the callback.
void run_page_script(Shell& shell, std::string_view label, const std::string& body, BridgeResponder respond) {
  WindowEntry* entry = shell.impl().find(label);
  if (!entry) return respond(fail(fmt::format("No window labelled {} is open.", label)));
  auto boxed = std::make_unique<BridgeResponder>(std::move(respond));  // owned by the callback below
  webkit_web_view_call_async_javascript_function(
      entry->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the responder, so it is freed on each way out of the callback.
        std::unique_ptr<BridgeResponder> answer(static_cast<BridgeResponder*>(data));
        GError* raw_error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error);
        GErrorPtr error(raw_error);
        // A null value means that the script threw or could not run; its message becomes the
        // error.
        if (!value) return (*answer)(fail(error ? error->message : "The script failed."));
        GCharPtr json(jsc_value_to_json(value, 0));
        g_object_unref(value);
        // A value with no JSON form, such as undefined, gives no text and is answered as null, as
        // is text that cannot be parsed.
        auto parsed = nlohmann::ordered_json::parse(json ? json.get() : "null", nullptr, false);
        (*answer)(parsed.is_discarded() ? nlohmann::ordered_json(nullptr) : parsed);
      },
      boxed.release());
}

// Goes to each open window whether or not its page listens, and nothing is held for later; emit_to
// is the one that waits for a listener.
void Shell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json message = {{"event", event}, {"target", nullptr}, {"payload", payload}};
  // The message is written out on the calling thread, so the payload need not outlive the call.
  post_to_main([impl = impl_.get(), text = message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)] {
    for (auto& [label, entry] : impl->windows) impl->deliver(*entry, text);
  });
}

void Shell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json message = {{"event", event}, {"target", label}, {"payload", payload}};
  post_to_main([impl = impl_.get(), label = std::string(label), event = std::string(event),
                text = message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)] {
    WindowEntry* entry = impl->find(label);
    if (!entry) return;
    // Decided on the main thread, where `listening` is changed. An event sent before its page
    // listens is held, and note_listener delivers it if that happens within ten seconds.
    if (entry->listening.contains(event)) {
      impl->deliver(*entry, text);
    } else {
      entry->hold(event, text);
    }
  });
}

Result<std::filesystem::path> Shell::app_data_dir() const { return read_app_data_dir(); }

void Shell::exit(int status) {
  // On the main thread the request takes effect before this returns; from another thread it waits
  // for the loop.
  post_to_main([impl = impl_.get(), status] { impl->quit(status); });
}

}  // namespace qb
