/*
 * Builds the shell modules and supplies what they need from the application: a lookup from window
 * label to GTK window, the test-mode dialog answer and the updater's settings.
 */
#include "platform/modules/desktop_modules.hpp"

#include "platform/modules/dialog/dialog_module.hpp"
#include "platform/modules/fs/fs_module.hpp"
#include "platform/modules/process/process_module.hpp"
#include "platform/modules/updater/updater_module.hpp"
#include "platform/shell/shell_gtk.hpp"

namespace qb {

std::unique_ptr<ShellModule> make_dialog_module(Shell& shell, std::shared_ptr<AllowedPaths> allowed, bool test_mode) {
  return std::make_unique<DialogModule>(
      std::move(allowed),
      [&shell](std::string_view label) -> GtkWindow* {
        // The lookup runs for each dialog shown, so it sees the windows open at that moment. A
        // label without a window gives null, and the dialog then has no parent.
        GtkWidget* window = window_widget(shell, label);
        return window ? GTK_WINDOW(window) : nullptr;
      },
      save_dialog_answer_for_tests(test_mode));
}

std::unique_ptr<ShellModule> make_fs_module(std::shared_ptr<AllowedPaths> allowed) {
  return std::make_unique<FsModule>(std::move(allowed));
}

std::unique_ptr<ShellModule> make_process_module(Shell& shell, LaunchCommand launch) {
  return std::make_unique<ProcessModule>(shell, std::move(launch));
}

std::unique_ptr<ShellModule> make_updater_module(Shell& shell, const AppConfig& config, bool test_mode,
                                                 const LaunchCommand& launch) {
  // The updater gets the program's folder: for /opt/app/bin/tool that is /opt/app/bin.
  return std::make_unique<UpdaterModule>(shell, updater_settings(config, test_mode, launch.program.parent_path()));
}

}  // namespace qb
