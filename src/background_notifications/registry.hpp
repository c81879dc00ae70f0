#pragma once
// The registry of background event streams: one stream per signed-in (service profile, team).
// Created empty at start-up; emptied by shutdown at exit.

#include <compare>
#include <map>
#include <optional>
#include <string>

#include "platform/guarded.hpp"

namespace qb {

// One signed-in service and team as the interface describes it.
struct ServiceStreamContext {
  std::string profile_id;
  std::string endpoint;
  std::string token;
  std::optional<std::string> name;
  std::optional<std::string> team_id;
};

// Contexts with the same key address the same stream.
struct ServiceContextKey {
  std::string profile_id;
  std::optional<std::string> team_id;

  auto operator<=>(const ServiceContextKey&) const = default;
};

struct StreamEntry {
  ServiceStreamContext context;
};

using StreamRegistry = std::map<ServiceContextKey, StreamEntry>;

class BackgroundNotificationState {
 public:
  // Stops every stream. A poisoned registry is only logged.
  void shutdown();

  Guarded<StreamRegistry>& streams() { return streams_; }

 private:
  Guarded<StreamRegistry> streams_{"Background notification state is unavailable"};
};

}  // namespace qb
