#pragma once
// A private X connection that grabs keys on the root window and reports their presses and
// releases on the main loop. Main thread only.

#include <functional>
#include <memory>

#include "base/result.hpp"
#include "platform/modules/global_shortcut/accelerator.hpp"

namespace qb {

// One grabbed key: the key code and the modifier mask the events carry.
struct GrabbedKey {
  unsigned keycode = 0;
  unsigned mask = 0;
  bool operator==(const GrabbedKey&) const = default;
};

enum class KeyTransition { press, release };

class X11KeyGrabber {
 public:
  // `state` is the event's modifier mask with the lock modifiers removed.
  using KeyListener = std::function<void(unsigned keycode, unsigned state, KeyTransition transition)>;

  // Opens the connection named by DISPLAY and watches it on the default main context.
  static Result<std::unique_ptr<X11KeyGrabber>> connect(KeyListener listener);
  ~X11KeyGrabber();
  X11KeyGrabber(const X11KeyGrabber&) = delete;
  X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

  // The key and mask `accelerator` means on this keyboard; fails when the keyboard has no such key.
  Result<GrabbedKey> resolve(const Accelerator& accelerator) const;
  // Grabs the key with every combination of Caps Lock and Num Lock. Fails when another client
  // holds any of them, and then holds none of them.
  Result<void> grab(const GrabbedKey& key);
  void ungrab(const GrabbedKey& key);

  struct Connection;
  explicit X11KeyGrabber(std::unique_ptr<Connection> connection);  // through connect()

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace qb
