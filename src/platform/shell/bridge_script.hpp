#pragma once
// The script the shell injects into the top frame of every application page.

#include <string>

namespace qb {

// The page-side bridge for one window: invoke, listen, unlisten, emit and emitTo, bound to the
// window's label and secret. The secret lives only inside the script's closure.
std::string bridge_script(const std::string& window_label, const std::string& secret);

// Test mode: reports the first contentful paint (or the second animation frame after load where
// the engine has no paint entry) through the test module.
std::string first_paint_observer_script();

// Test mode: every window answers the event "test-probe" by sending "test-probe-seen" with its
// label and the payload to the main window, so tests can see which windows an event reached.
std::string event_probe_script();

inline constexpr const char* kBridgeHandlerName = "quorbital";

}  // namespace qb
