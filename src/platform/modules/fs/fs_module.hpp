#pragma once
// The file-access shell module: `open` (for writing), `write` and `write_file`, on paths the user
// picked in the save dialog only. Data goes to a temporary file beside the target that replaces
// it when complete: `write_file` at once, an opened file when a `write` says `done`.
//   open {path, options: {write: true}} -> {rid}
//   write {rid, data, done?} -> number of bytes written
//   write_file {path, data}
// `data` is an array of byte values or a text (written as UTF-8).

#include <map>
#include <memory>
#include <mutex>

#include "platform/modules/fs/allowed_paths.hpp"
#include "platform/modules/fs/replacing_file.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

class FsModule final : public ShellModule {
 public:
  explicit FsModule(std::shared_ptr<const AllowedPaths> allowed) : allowed_(std::move(allowed)) {}

  void call(std::string_view operation, const nlohmann::json& args, std::string_view window_label,
            BridgeResponder respond) override;

 private:
  Result<nlohmann::json> open(const nlohmann::json& args);
  Result<nlohmann::json> write(const nlohmann::json& args);
  Result<nlohmann::json> write_file(const nlohmann::json& args);
  Result<std::filesystem::path> allowed_path(const nlohmann::json& args) const;

  std::shared_ptr<const AllowedPaths> allowed_;
  std::mutex mutex_;
  std::map<int, ReplacingFile> open_files_;
  int next_rid_ = 1;
};

}  // namespace qb
