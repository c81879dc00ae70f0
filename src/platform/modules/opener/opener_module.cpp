/*
 * Opens addresses with the desktop's default program and shows files in the file manager.
 * `open_url` checks the address against the permission scope and then either launches it or, when
 * a record file was set at construction, appends it there instead. `reveal` asks the file manager
 * over D-Bus to select the item and falls back to opening its folder. The helpers return errors as
 * results, and `OpenerModule::call` turns them into replies.
 */
#include "platform/modules/opener/opener_module.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/url_scope.hpp"
#include "platform/system/gobject_ptr.hpp"

namespace qb {
namespace {

constexpr const char* kLogTarget = "opener";
// How long a silent file manager may hold up `reveal` before the folder is opened instead.
constexpr int kFileManagerTimeoutMs = 5000;

Result<void> launch_default_handler(const std::string& uri) {
  GError* raw_error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(fmt::format("The address could not be opened: {}.", error ? error->message : "no handler"));
  }
  return {};
}

Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* raw_error = nullptr;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!uri) return fail("The path cannot be shown.");
  return std::string(uri.get());
}

// False means that the caller should use its fallback, so the errors are not passed on.
bool show_in_file_manager(const std::string& item_uri) {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr bus_error(raw_error);
  if (!bus) return false;
  // The `^as` format reads the array up to its null entry, which must stay last.
  const char* uris[] = {item_uri.c_str(), nullptr};
  raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr,
      &raw_error);
  GErrorPtr call_error(raw_error);
  if (!reply) {
    log::info(kLogTarget, "No file manager answered ShowItems; opening the folder instead");
    return false;
  }
  g_variant_unref(reply);
  return true;
}

Result<void> reveal(const nlohmann::json& args) {
  auto path_value = args.find("path");
  if (path_value == args.end() || !path_value->is_string()) return fail("Revealing needs the text `path`.");
  const std::filesystem::path path(path_value->get<std::string>());
  if (!path.is_absolute()) return fail("Only an absolute path can be shown in its folder.");
  std::error_code error;
  // Looks at the entry itself and does not follow a link, so a symbolic link whose target is
  // missing can still be shown.
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::exists(status)) return fail("The path to show does not exist.");
  const std::filesystem::path item = path.lexically_normal();
  auto item_uri = file_uri(item);
  if (!item_uri) return std::move(item_uri).take_error();
  if (show_in_file_manager(*item_uri)) return {};
  // `/tmp/a.txt` gives `/tmp`, while the root has no parent to show and stands for itself.
  const std::filesystem::path folder = item.has_relative_path() ? item.parent_path() : item;
  auto folder_uri = file_uri(folder);
  if (!folder_uri) return std::move(folder_uri).take_error();
  return launch_default_handler(*folder_uri);
}

Result<void> record_opened_url(const std::filesystem::path& file, const std::string& url) {
  // Creates the file for its owner alone if needed, adds to the end of an existing one and refuses
  // a path whose last part is a symbolic link.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!fd) return fail(fmt::format("The address could not be recorded: {}.", std::strerror(errno)));
  // One line per address, written in one piece unless the disk is full.
  const std::string line = url + "\n";
  std::string_view line_left = line;
  // `write` may take fewer bytes than offered, so the loop goes on with the rest; a call
  // interrupted by a signal is simply repeated.
  while (!line_left.empty()) {
    const ssize_t written = ::write(fd.get(), line_left.data(), line_left.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("The address could not be recorded: {}.", std::strerror(errno)));
    }
    line_left.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only on closing, so the result counts.
  if (!fd.close()) return fail(fmt::format("The address could not be recorded: {}.", std::strerror(errno)));
  return {};
}

Result<void> open_url(const nlohmann::json& args, const std::optional<std::filesystem::path>& record_to) {
  // A null `with` is the same as none; any other value is refused rather than ignored, so the page
  // does not believe its choice was used.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    return fail("Opening an address with a named program is not allowed.");
  }
  auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return fail("Opening needs the address `url`.");
  const UrlScope* scope = permission_authority().scope_of("opener", "open_url");
  if (!scope) return fail("The opener has no scope.");
  // Stands before both outcomes, so a recorded address has passed the same check as a launched
  // one.
  QB_TRY(check_url_in_scope(url->get<std::string>(), *scope));
  if (record_to) return record_opened_url(*record_to, url->get<std::string>());
  return launch_default_handler(url->get<std::string>());
}

class OpenerModule final : public ShellModule {
 public:
  explicit OpenerModule(std::optional<std::filesystem::path> record_to) : record_to_(std::move(record_to)) {}

  void call(std::string_view operation, const nlohmann::json& args, std::string_view, BridgeResponder respond) override {
    if (!args.is_object()) return respond(fail("The opener needs an arguments object."));
    // The explicit `Result<void>` gives the branches of the conditional one common type.
    Result<void> done = operation == "open_url"             ? open_url(args, record_to_)
                        : operation == "reveal_item_in_dir" ? reveal(args)
                                                            : Result<void>(fail(not_available_sentence("opener", operation)));
    if (!done) return respond(std::move(done).take_error());
    respond(nlohmann::json(nullptr));
  }

 private:
  std::optional<std::filesystem::path> record_to_;
};

}  // namespace

// Outside test mode the variable has no effect, and addresses are launched as usual.
std::optional<std::filesystem::path> opened_urls_file_for_tests(bool test_mode) {
  const char* file = test_mode ? std::getenv("QUORBITAL_OPENED_URLS_FILE") : nullptr;
  if (!file || !*file) return std::nullopt;
  return std::filesystem::path(file);
}

std::unique_ptr<ShellModule> make_opener_module(std::optional<std::filesystem::path> record_to) {
  return std::make_unique<OpenerModule>(std::move(record_to));
}

}  // namespace qb
