/*
 * Shows a save dialog without blocking and answers the page later from GTK signals.
 * DialogModule::save builds the dialog and hands a PendingSave to its "response" connection.
 * on_response or release_pending then calls its `finish` exactly once, which goes through `answer`
 * to allow the path and respond. A fixed answer skips the dialog but takes the same route through
 * `answer`.
 */
#include "platform/modules/dialog/dialog_module.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "platform/system/gobject_ptr.hpp"

namespace qb {
namespace {

using nlohmann::json;

// What the "response" signal needs once the user has chosen.
struct PendingSave {
  // Empty once the answer has been taken, which is how release_pending knows that nothing is left
  // to do.
  std::function<void(std::optional<std::string>)> finish;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The returned string belongs to the caller, hence the owning pointer. It is null when the
    // choice has no local path, and that ends as a cancel.
    GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (chosen) path = chosen.get();
  }
  // `finish` is moved out before the dialog is destroyed. Otherwise release_pending would find it
  // still set and answer null before the real choice, and `pending` would be gone by the time it
  // is called.
  auto finish = std::exchange(pending->finish, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
  finish(std::move(path));
}

// A dialog that goes away unanswered (its window closed) counts as cancelled.
void release_pending(gpointer data, GClosure*) {
  // Takes back the ownership that save released to the signal connection, so the memory is freed
  // whether or not the user answered.
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
  if (pending->finish) pending->finish(std::nullopt);
}

void add_filters(GtkFileChooser* chooser, const json& filters) {
  if (!filters.is_array()) return;
  for (const auto& item : filters) {
    // A malformed filter is passed over and the others are still added.
    if (!item.is_object() || !item.contains("extensions") || !item["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, item.value("name", std::string()).c_str());
    for (const auto& extension : item["extensions"]) {
      // Compound extensions work as they are: "tar.gz" becomes the pattern "*.tar.gz".
      if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& default_path) {
  if (default_path.empty()) return;
  const std::filesystem::path path(default_path);
  // "/data/out/a.txt" opens the dialog in /data/out with the name a.txt, while a bare "a.txt" sets
  // only the name and leaves the folder to GTK.
  if (path.is_absolute() && path.has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// Answers the page: the picked path, which becomes writable, or null for a cancel.
void answer(AllowedPaths& allowed, const std::optional<std::string>& path, const BridgeResponder& respond) {
  if (!path || path->empty()) {
    respond(json(nullptr));
    return;
  }
  const auto picked = normal_absolute_path(*path);
  if (picked.empty()) {
    respond(fail("The save dialog answered a path that is not absolute."));
    return;
  }
  // The path is allowed before the page hears of it, so a write sent right after the answer
  // already passes the check. The page receives the same normal form that is stored.
  allowed.allow(picked);
  respond(json(picked.string()));
}

}  // namespace

std::optional<std::string> save_dialog_answer_for_tests(bool test_mode) {
  const char* answer = std::getenv("QUORBITAL_SAVE_DIALOG_ANSWER");
  // The variable has no effect outside test mode, so a stray setting cannot replace the real
  // dialog.
  if (!test_mode || !answer) return std::nullopt;
  return std::string(answer);
}

DialogModule::DialogModule(std::shared_ptr<AllowedPaths> allowed, ParentWindowLookup parent_of,
                           std::optional<std::string> fixed_answer)
    : allowed_(std::move(allowed)), parent_of_(std::move(parent_of)), fixed_answer_(std::move(fixed_answer)) {}

void DialogModule::call(std::string_view operation, const json& args, std::string_view window_label,
                        BridgeResponder respond) {
  if (operation != "save") {
    respond(fail(fmt::format("dialog.{} is not an operation of the dialogs.", operation)));
    return;
  }
  // json's value() throws on anything but an object, so other arguments are replaced by an empty
  // object and the defaults apply.
  save(args.is_object() ? args : json::object(), window_label, std::move(respond));
}

void DialogModule::save(const json& args, std::string_view window_label, BridgeResponder respond) {
  if (fixed_answer_) {
    answer(*allowed_, *fixed_answer_, respond);
    return;
  }
  const std::string title = args.value("title", std::string("Save File"));
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent_of_ ? parent_of_(window_label) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // The question about replacing an existing file is asked inside the dialog, so an accept
  // response means that the user has already agreed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  add_filters(chooser, args.value("filters", json::array()));
  apply_default_path(chooser, args.value("defaultPath", std::string()));

  auto pending = std::make_unique<PendingSave>();
  // The callback holds the allowed set and the responder itself instead of `this`, so it does not
  // depend on the module still existing when the user chooses.
  pending->finish = [allowed = allowed_, respond = std::move(respond)](std::optional<std::string> path) {
    answer(*allowed, path, respond);
  };
  // release() gives `pending` to the connection, whose destroy notification, release_pending, runs
  // when the dialog goes away.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending.release(),
                        release_pending, GConnectFlags(0));
  // Showing the dialog returns at once; the answer arrives later through the main loop.
  gtk_widget_show(dialog);
}

}  // namespace qb
