#pragma once
// The command that relabels the native menu and the tray in the interface language.

#include "base/result.hpp"
#include "commands/json_arguments.hpp"
#include "menu/native_labels.hpp"
#include "platform/shell/app_handle.hpp"

namespace qb {

template <>
struct JsonRead<NativeLabels> {
  static Result<NativeLabels> read(const nlohmann::json& value, const JsonDocument& document);
};

namespace commands {

Result<void> set_native_labels(AppHandle& app, const NativeLabels& labels);

}  // namespace commands
}  // namespace qb
