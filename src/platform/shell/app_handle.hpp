#pragma once
// What command bodies and subsystems may ask of the running application: events to the
// windows, the per-user data directory, its shared objects and the program's own exit. Safe from
// any thread.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace qb {

class ServiceRegistry;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends `event` with `payload` to every window.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Sends `event` with `payload` to the window with `label` only; nothing when it is not open.
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // The per-user application data directory (not created).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // Ends the event loop; the exit handler runs, then the process exits with `status`.
  virtual void exit(int status) = 0;
  // The application's shared objects; none for an application that keeps none.
  virtual ServiceRegistry* services() { return nullptr; }
};

}  // namespace qb
