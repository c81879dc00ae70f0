#pragma once
// A call from a page through the bridge, as the shell hands it on.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace qb {

// Answers one call exactly once, from any thread: the value, or the error sentence.
// Answers keep their keys in the order they were built (a plain nlohmann::json sorts them).
using BridgeResponder = std::function<void(Result<nlohmann::ordered_json>)>;

struct BridgeCall {
  std::string name;          // command name, or "plugin:<module>|<operation>"
  std::string args_json;     // the arguments object as the page sent it
  bool bytes_payload = false;  // the page sent raw bytes instead of an object
  std::string window_label;  // the calling window
};

}  // namespace qb
