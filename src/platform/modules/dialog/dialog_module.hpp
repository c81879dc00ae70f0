#pragma once
// The dialog shell module: `save` shows the GTK save dialog over the calling window and answers
// the picked path, or null when the user cancels. A picked path becomes writable through the
// file-access module.
//   save {defaultPath?, title?, filters?: [{name, extensions: ["tar.gz", ...]}]} -> path or null

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/modules/fs/allowed_paths.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

// The GTK window that shows the page of a window label; null when it is not open.
using ParentWindowLookup = std::function<GtkWindow*(std::string_view label)>;

class DialogModule final : public ShellModule {
 public:
  // With `fixed_answer` no dialog is shown: the answer is that path, or a cancel when it is empty.
  DialogModule(std::shared_ptr<AllowedPaths> allowed, ParentWindowLookup parent_of,
               std::optional<std::string> fixed_answer = std::nullopt);

  // Main thread.
  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  void save(const nlohmann::json& args, std::string_view window_label, BridgeResponder respond);

  std::shared_ptr<AllowedPaths> allowed_;
  ParentWindowLookup parent_of_;
  std::optional<std::string> fixed_answer_;
};

// In test mode, the answer given by QUORBITAL_SAVE_DIALOG_ANSWER when it is set.
std::optional<std::string> save_dialog_answer_for_tests(bool test_mode);

}  // namespace qb
