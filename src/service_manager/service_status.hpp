/*
 * Carries the state of the local service as flags plus an optional version and turns it into a
 * JSON object; a default-constructed value reports every flag as false and no version.
 */
#pragma once
// The answer of the local-service commands.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qb {

struct ServiceStatus {
  bool available = false;
  bool installed = false;
  std::optional<std::string> service_version;
  bool running = false;
  bool api_responding = false;
  bool enabled = false;
};

inline void to_json(nlohmann::json& out, const ServiceStatus& status) {
  out = nlohmann::json::object();
  out["available"] = status.available;
  out["installed"] = status.installed;
  // A missing version stays in the object as null, so the key is present either way.
  out["serviceVersion"] = status.service_version ? nlohmann::json(*status.service_version) : nlohmann::json(nullptr);
  out["running"] = status.running;
  out["apiResponding"] = status.api_responding;
  out["enabled"] = status.enabled;
}

}  // namespace qb
