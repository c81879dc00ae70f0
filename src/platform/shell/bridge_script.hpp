#pragma once
// The scripts the shell injects into the top frame of every application page.

#include <string>

namespace qb {

// The bridge's own script world: the only world where the native message handler is
// registered and the window's secret is known.
inline constexpr const char* kBridgeWorldName = "quorbital-bridge";

// For the bridge world: passes the page's calls, given as JSON text in DOM events, to the
// native handler with the window's secret, and hands the answers back the same way. The secret
// lives only inside the script's closure.
std::string bridge_world_script(const std::string& secret);

// For the page's world: the interface's bridge for one window (invoke, listen, unlisten, emit
// and emitTo, bound to the window's label), with no secret and no handler of its own. With a body
// key it also has invokeWithBytes, which posts raw bytes to the shell's byte door with that key.
std::string bridge_page_script(const std::string& window_label, const std::string& body_key);

// Test mode: reports the first contentful paint (or the second animation frame after load where
// the engine has no paint entry) through the test module.
std::string first_paint_observer_script();

// Test mode: every window answers the event "test-probe" by sending "test-probe-seen" with its
// label and the payload to the main window, so tests can see which windows an event reached.
std::string event_probe_script();

inline constexpr const char* kBridgeHandlerName = "quorbital";

}  // namespace qb
