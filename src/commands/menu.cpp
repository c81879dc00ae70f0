/*
 * Reads the complete set of native labels from JSON and passes it on to the menu code. Every label
 * is required, so an incomplete set is refused as a whole and no half-translated menu can result.
 */
#include "commands/menu.hpp"

#include "menu/menu.hpp"

namespace qb {

Result<NativeLabels> JsonRead<NativeLabels>::read(const nlohmann::json& value, const JsonDocument& document) {
  RecordReader reader(value, document);
  NativeLabels labels;
  // The reading order decides which fault is reported: with both "edit" and "view" missing, the
  // error names `edit`.
  reader.required("about", labels.about);
  reader.required("checkForUpdates", labels.check_for_updates);
  reader.required("serviceConnections", labels.service_connections);
  reader.required("edit", labels.edit);
  reader.required("view", labels.view);
  reader.required("commandPalette", labels.command_palette);
  reader.required("threadPanel", labels.thread_panel);
  reader.required("assistantPanel", labels.assistant_panel);
  reader.required("talkLive", labels.talk_live);
  reader.required("needs", labels.needs);
  reader.required("needsWithCount", labels.needs_with_count);
  reader.required("openApp", labels.open_app);
  reader.required("quitApp", labels.quit_app);
  return reader.finish(std::move(labels));
}

namespace commands {

// The qualifier is needed: unqualified, the name would also find this function itself.
Result<void> set_native_labels(AppHandle& app, const NativeLabels& labels) { return qb::set_native_labels(app, labels); }

}  // namespace commands
}  // namespace qb
