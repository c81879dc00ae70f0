/*
 * Holds an X connection of its own and feeds its key events into the GLib main loop. connect opens
 * the display, finds which modifier bits this keyboard uses and attaches an event source; when the
 * socket or Xlib's queue has events, the source drains them into the listener. resolve turns an
 * accelerator into the key code and mask that grab and ungrab expect. Both of those repeat their
 * request for each lock-key combination and collect X errors in an ErrorTrap.
 */
#include "platform/modules/global_shortcut/x11_key_grabber.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <array>

namespace qb {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ModifierMapFree {
  void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// Leaves out the higher state bits, where X reports mouse buttons and the keyboard group, so they
// cannot spoil a comparison with a grabbed mask.
constexpr unsigned kModifierMasks = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// Errors of one display collected between two synchronisations instead of Xlib's default handler,
// which would end the program. Other displays' errors go to the handler that was installed before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    // Flushes out errors of earlier requests while the old handler is still installed, so they are
    // not counted as this trap's.
    XSync(display_, False);
    trapped_display_ = display_;
    first_error_ = 0;
    previous_ = XSetErrorHandler(record);
  }
  ~ErrorTrap() { (void)finish(); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server's answers; the first error code, or 0.
  int finish() {
    // A second call does nothing but return the result, so the destructor may follow an explicit
    // finish.
    if (!trapped_display_) return first_error_;
    // X reports errors asynchronously; without this round trip they would arrive after the old
    // handler is back.
    XSync(display_, False);
    XSetErrorHandler(previous_);
    trapped_display_ = nullptr;
    return first_error_;
  }

 private:
  static int record(Display* display, XErrorEvent* event) {
    if (display != trapped_display_) return previous_ ? previous_(display, event) : 0;
    if (first_error_ == 0) first_error_ = event->error_code;
    return 0;
  }

  Display* display_;
  // Static because an Xlib error handler is a plain function for the whole process with no user
  // data. So only one trap may be active at a time.
  static inline Display* trapped_display_ = nullptr;
  static inline int first_error_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

// The modifier bit that carries `keysym` (Alt, Super, Num Lock), or 0 when none does.
unsigned modifier_mask_of(Display* display, KeySym keysym) {
  std::unique_ptr<XModifierKeymap, ModifierMapFree> map(XGetModifierMapping(display));
  if (!map) return 0;
  // The map has eight rows of max_keypermod key codes, and the row number is the bit number. With
  // four codes per row, entries 12 to 15 are row 3, giving 1 << 3 = 8, which is Mod1Mask. Code 0
  // marks an unused slot.
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == keysym) return 1u << modifier;
    }
  }
  return 0;
}

}  // namespace

struct X11KeyGrabber::Connection {
  DisplayPtr display;
  KeyListener listener;
  // These three masks are the usual assignments, kept when the modifier map does not name the key.
  unsigned alt_mask = Mod1Mask;
  unsigned super_mask = Mod4Mask;
  unsigned num_lock_mask = Mod2Mask;
  GSource* source = nullptr;

  // X matches a grab's modifiers exactly, so Caps Lock alone would defeat a single grab. With Alt
  // as 8, Lock as 2 and Num Lock as 16, the grabbed masks are 8, 10, 24 and 26; without_locks
  // brings each back to 8.
  std::array<unsigned, 4> lock_variants() const {
    return {0u, LockMask, num_lock_mask, LockMask | num_lock_mask};
  }
  unsigned without_locks(unsigned state) const { return state & kModifierMasks & ~(LockMask | num_lock_mask); }

  void dispatch_queued_events() {
    // Drains everything, since events already read into Xlib's queue no longer make the socket
    // readable.
    while (XPending(display.get()) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      listener(event.xkey.keycode, without_locks(event.xkey.state),
               event.type == KeyPress ? KeyTransition::press : KeyTransition::release);
    }
  }
};

namespace {

// Watches the connection's socket and the events Xlib already read into its queue.
struct XEventSource {
  // Must stay the first member: GLib allocates the whole struct and passes it around as a GSource
  // pointer, which the callbacks cast back.
  GSource base;
  GPollFD poll;
  X11KeyGrabber::Connection* connection;
};

gboolean prepare_events(GSource* source, gint* timeout) {
  auto* events = reinterpret_cast<XEventSource*>(source);
  *timeout = -1;
  // Sends buffered requests before the loop sleeps; otherwise the server might not see them until
  // later.
  XFlush(events->connection->display.get());
  return XEventsQueued(events->connection->display.get(), QueuedAlready) > 0;
}

gboolean check_events(GSource* source) {
  auto* events = reinterpret_cast<XEventSource*>(source);
  return (events->poll.revents & G_IO_IN) || XEventsQueued(events->connection->display.get(), QueuedAlready) > 0;
}

gboolean dispatch_events(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<XEventSource*>(source)->connection->dispatch_queued_events();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kEventSourceFuncs = {prepare_events, check_events, dispatch_events, nullptr, nullptr, nullptr};

}  // namespace

Result<std::unique_ptr<X11KeyGrabber>> X11KeyGrabber::connect(KeyListener listener) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return fail("Global shortcuts need an X11 display, and none could be opened.");
  Bool detectable = False;
  // Asks for repeated presses with one final release while a key is held, instead of release and
  // press pairs that would look like new presses.
  XkbSetDetectableAutoRepeat(display.get(), True, &detectable);

  auto connection = std::make_unique<Connection>();
  connection->listener = std::move(listener);
  if (unsigned mask = modifier_mask_of(display.get(), XK_Alt_L)) connection->alt_mask = mask;
  if (unsigned mask = modifier_mask_of(display.get(), XK_Super_L)) connection->super_mask = mask;
  if (unsigned mask = modifier_mask_of(display.get(), XK_Num_Lock)) connection->num_lock_mask = mask;
  connection->display = std::move(display);

  GSource* source = g_source_new(&kEventSourceFuncs, sizeof(XEventSource));
  auto* events = reinterpret_cast<XEventSource*>(source);
  // Stays valid when the unique_ptr is moved into the grabber, as the Connection itself does not
  // move.
  events->connection = connection.get();
  events->poll.fd = ConnectionNumber(connection->display.get());
  events->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  g_source_add_poll(source, &events->poll);
  g_source_set_name(source, "global shortcuts");
  g_source_attach(source, nullptr);
  // Keeps the reference from g_source_new; the main context holds its own. The destructor
  // therefore both destroys and unrefs.
  connection->source = source;
  return std::make_unique<X11KeyGrabber>(std::move(connection));
}

X11KeyGrabber::X11KeyGrabber(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11KeyGrabber::~X11KeyGrabber() {
  // Runs before connection_ is destroyed, so the source can no longer touch a closed display.
  g_source_destroy(connection_->source);
  g_source_unref(connection_->source);
}

Result<GrabbedKey> X11KeyGrabber::resolve(const Accelerator& accelerator) const {
  KeyCode code = XKeysymToKeycode(connection_->display.get(), accelerator.keysym);
  if (code == 0) return fail("This keyboard has no such key.");
  GrabbedKey key{.keycode = code};
  if (accelerator.modifiers & kShiftModifier) key.mask |= ShiftMask;
  if (accelerator.modifiers & kControlModifier) key.mask |= ControlMask;
  if (accelerator.modifiers & kAltModifier) key.mask |= connection_->alt_mask;
  if (accelerator.modifiers & kSuperModifier) key.mask |= connection_->super_mask;
  return key;
}

Result<void> X11KeyGrabber::grab(const GrabbedKey& key) {
  Display* display = connection_->display.get();
  const Window root = DefaultRootWindow(display);
  ErrorTrap trap(display);
  for (unsigned locks : connection_->lock_variants()) {
    XGrabKey(display, static_cast<int>(key.keycode), key.mask | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  // finish must precede ungrab, which starts a trap of its own and resets the shared error state.
  // The code is already copied into error by then.
  if (int error = trap.finish(); error != 0) {
    ungrab(key);
    return fail(error == BadAccess ? "Another client holds this key." : "The key could not be grabbed.");
  }
  return {};
}

// Also cleans up after a partly failed grab: X ignores an ungrab of a combination this client does
// not hold. The trap's destructor waits until the server has handled the requests.
void X11KeyGrabber::ungrab(const GrabbedKey& key) {
  Display* display = connection_->display.get();
  const Window root = DefaultRootWindow(display);
  ErrorTrap trap(display);
  for (unsigned locks : connection_->lock_variants()) {
    XUngrabKey(display, static_cast<int>(key.keycode), key.mask | locks, root);
  }
}

}  // namespace qb
