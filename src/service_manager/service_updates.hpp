#pragma once
// The answers of the update check and the installation's progress steps, as the interface
// receives them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qb {

inline constexpr std::string_view kInstallProgressEvent = "local-service-install-progress";

struct ServiceUpdateCheck {
  std::optional<std::string> current_version;
  std::string latest_version;
  bool update_available = false;
};

inline void to_json(nlohmann::json& out, const ServiceUpdateCheck& check) {
  out = nlohmann::json::object();
  out["currentVersion"] = check.current_version ? nlohmann::json(*check.current_version) : nlohmann::json(nullptr);
  out["latestVersion"] = check.latest_version;
  out["updateAvailable"] = check.update_available;
}

struct ServiceInstallProgress {
  std::string message;
  std::optional<std::uint8_t> progress;  // 0-100 for the download and the last step
};

inline void to_json(nlohmann::json& out, const ServiceInstallProgress& step) {
  out = nlohmann::json::object();
  out["message"] = step.message;
  out["progress"] = step.progress ? nlohmann::json(*step.progress) : nlohmann::json(nullptr);
}

using InstallProgressSink = std::function<void(const ServiceInstallProgress&)>;

// Whether installing `latest` would move to a newer runtime than `installed`: true for none, for
// a name that is not an ordered release version ("legacy-embedded") and for an older one.
bool is_update_available(const std::optional<std::string>& installed, const std::string& latest);

}  // namespace qb
