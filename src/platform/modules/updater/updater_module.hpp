#pragma once
// The updater shell module: `check`, `download`, `install` and `download_and_install` of signed
// desktop updates. A module answer cannot stream, so `download` reports its progress as events
// to the calling window: "updater://progress/<progressId>" with {event: "Started", data:
// {contentLength}}, {event: "Progress", data: {chunkLength}} and {event: "Finished"}.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/modules/updater/https_transfer.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 text of the minisign public-key file
  HttpsTrust trust;
  std::string current_version;
  std::filesystem::path install_dir;
  std::filesystem::path download_root;  // where private download folders are made
};

// The configuration's feed and key. In test mode QUORBITAL_UPDATE_ENDPOINT,
// QUORBITAL_UPDATE_PUBKEY and QUORBITAL_UPDATE_CA_FILE, when set, replace them.
UpdaterSettings updater_settings(const AppConfig& config, bool test_mode, std::filesystem::path install_dir);

class UpdaterModule final : public ShellModule {
 public:
  UpdaterModule(AppHandle& app, UpdaterSettings settings);
  ~UpdaterModule() override;

  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qb
