// Global shortcuts against a real X server (Xvfb), with key presses from the XTest extension.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/modules/global_shortcut/accelerator.hpp"
#include "platform/shell/global_shortcut.hpp"
#include "support/xvfb_display.hpp"

// Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

namespace qb {
namespace {

using Event = std::pair<std::string, ShortcutState>;

// Types keys from a second X connection and checks which press and release events
// GlobalShortcutModule reports, then checks parse_accelerator against tables of accepted and
// refused texts. The module's callback appends to events_, and the tests let GLib deliver events
// by calling wait_for_events(). That list is never cleared within a test, so expected counts are
// running totals. The X server must be up before typist_ and the module are created, which the
// order of the fixture's members ensures.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Another X client: types keys through XTest and can hold grabs of its own.
class OtherClient {
 public:
  // A null name makes Xlib use DISPLAY, so the server has to be running by now. A failed
  // connection leaves a null pointer, which SetUp() checks for typist_.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  Display* display() const { return display_.get(); }
  unsigned keycode(KeySym keysym) const { return XKeysymToKeycode(display_.get(), keysym); }

  void key(KeySym keysym, bool press) {
    XTestFakeKeyEvent(display_.get(), keycode(keysym), press ? True : False, 0);
    // Waits until the server has handled the key, so keys keep their order relative to requests
    // from other connections.
    XSync(display_.get(), False);
  }
  void tap(KeySym keysym) {
    key(keysym, true);
    key(keysym, false);
  }
  void grab(KeySym keysym, unsigned mask) {
    // The server matches `mask` exactly: a grab with ControlMask does not cover Control with Caps
    // Lock on. A refusal arrives as an X error, not as a return value, and the XSync below makes
    // it arrive before this returns.
    XGrabKey(display_.get(), static_cast<int>(keycode(keysym)), mask, DefaultRootWindow(display_.get()), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display_.get(), False);
  }

 private:
  std::unique_ptr<Display, DisplayCloser> display_;
};

class GlobalShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.running()) << "Xvfb could not be started";
    ASSERT_NE(typist_.display(), nullptr);
  }

  // Runs the main loop until `count` events have arrived (or a generous limit passes).
  const std::vector<Event>& wait_for_events(std::size_t count) {
    // `count` is the total since the test began, so a second round waits for 4, not 2. After the
    // time limit the shorter list is returned and the caller's comparison fails.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events_.size() < count && std::chrono::steady_clock::now() < limit) {
      // FALSE keeps the iteration from blocking, so the loop drains what is ready and the time
      // limit is still checked when nothing arrives.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return events_;
  }

  // Order matters here: the server comes first, then its clients. Destruction runs backwards, so
  // shortcuts_ is gone before the events_ its callback writes to.
  testing::XvfbDisplay xvfb_;
  OtherClient typist_;
  std::vector<Event> events_;
  GlobalShortcutModule shortcuts_{[this](const std::string& shortcut, ShortcutState state) {
    events_.emplace_back(shortcut, state);
  }};
};

// Events carry the text exactly as it was registered, not a normalised form.
const std::vector<Event> kPressAndRelease(const std::string& accelerator) {
  return {{accelerator, ShortcutState::pressed}, {accelerator, ShortcutState::released}};
}

TEST_F(GlobalShortcuts, ReportPressThenRelease) {
  ASSERT_TRUE(shortcuts_.register_shortcut("Alt+Space"));
  typist_.key(XK_Alt_L, true);
  typist_.tap(XK_space);
  typist_.key(XK_Alt_L, false);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("Alt+Space"));
}

TEST_F(GlobalShortcuts, ReportAHeldKeyAsOnePress) {
  ASSERT_TRUE(shortcuts_.register_shortcut("CmdOrCtrl+Shift+K"));
  typist_.key(XK_Control_L, true);
  typist_.key(XK_Shift_L, true);
  // Four presses with no release between them stand for auto-repeat; they must give one pressed
  // event, not four.
  for (int repeat = 0; repeat < 4; ++repeat) typist_.key(XK_k, true);
  typist_.key(XK_k, false);
  typist_.key(XK_Shift_L, false);
  typist_.key(XK_Control_L, false);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("CmdOrCtrl+Shift+K"));
  typist_.tap(XK_k);  // without the modifiers: not the shortcut
  typist_.key(XK_Control_L, true);
  typist_.key(XK_Shift_L, true);
  typist_.tap(XK_k);
  typist_.key(XK_Shift_L, false);
  typist_.key(XK_Control_L, false);
  // 2 events from before, 0 from the bare K and 2 from the second full chord make 4.
  EXPECT_EQ(wait_for_events(4).size(), 4u);
}

TEST_F(GlobalShortcuts, EndThePressWhenTheModifierIsLetGoFirst) {
  ASSERT_TRUE(shortcuts_.register_shortcut("Alt+Space"));
  typist_.key(XK_Alt_L, true);
  typist_.key(XK_space, true);
  // Space is released when Alt is no longer down, so the release must be recognised by the key
  // alone, without its modifiers.
  typist_.key(XK_Alt_L, false);
  typist_.key(XK_space, false);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("Alt+Space"));
}

TEST_F(GlobalShortcuts, WorkWithCapsLockAndNumLockOn) {
  ASSERT_TRUE(shortcuts_.register_shortcut("F7"));
  // X reports the locks as modifier bits, and a grab for plain F7 would not match while one is on.
  // The taps below cover Caps Lock alone, both locks, then Num Lock alone, adding 2 events each
  // time.
  typist_.tap(XK_Caps_Lock);
  typist_.tap(XK_F7);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("F7"));
  typist_.tap(XK_Num_Lock);
  typist_.tap(XK_F7);
  EXPECT_EQ(wait_for_events(4).size(), 4u);
  typist_.tap(XK_Caps_Lock);
  typist_.tap(XK_F7);
  EXPECT_EQ(wait_for_events(6).size(), 6u);
}

TEST_F(GlobalShortcuts, RefuseAKeyAnotherClientHoldsAndKeepTheOldOne) {
  ASSERT_TRUE(shortcuts_.register_shortcut("F5"));
  OtherClient holder;
  holder.grab(XK_F9, ControlMask);
  auto refused = shortcuts_.register_shortcut("Ctrl+F9");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "\u201cCtrl+F9\u201d is already used by another app. Choose another shortcut.");
  EXPECT_FALSE(shortcuts_.is_registered("Ctrl+F9"));
  typist_.tap(XK_F5);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("F5"));
}

TEST_F(GlobalShortcuts, RefusedRegistrationHoldsNoPartOfTheKey) {
  OtherClient holder;
  // A shortcut needs its key in every lock state, so losing just this variant has to fail the
  // whole registration.
  holder.grab(XK_F9, ControlMask | LockMask);  // one of the lock variants only
  ASSERT_FALSE(shortcuts_.register_shortcut("Ctrl+F9"));
  OtherClient next;
  next.grab(XK_F9, ControlMask);  // would fail if the refused registration had kept this variant
  typist_.key(XK_Control_L, true);
  typist_.tap(XK_F9);
  typist_.key(XK_Control_L, false);
  // Had Ctrl+F9 above still been reported, its events would come before those of F6 and the exact
  // comparison would fail.
  ASSERT_TRUE(shortcuts_.register_shortcut("F6"));
  typist_.tap(XK_F6);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("F6"));
}

TEST_F(GlobalShortcuts, RegisterTheNewBeforeDroppingTheOld) {
  ASSERT_TRUE(shortcuts_.register_shortcut("F5"));
  ASSERT_TRUE(shortcuts_.register_shortcut("F6"));
  shortcuts_.unregister_shortcut("F5");
  EXPECT_FALSE(shortcuts_.is_registered("F5"));
  // F5 is typed first on purpose: an event from a leftover grab would head the list.
  typist_.tap(XK_F5);
  typist_.tap(XK_F6);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("F6"));
  OtherClient other;
  other.grab(XK_F5, 0);  // the released key is free for others
  shortcuts_.unregister_shortcut("F6");
  // Refused because `other` now holds F5, which also shows that its grab was granted.
  EXPECT_FALSE(shortcuts_.register_shortcut("F5"));
}

TEST_F(GlobalShortcuts, RegisteringTheSameTextTwiceKeepsOneRegistration) {
  ASSERT_TRUE(shortcuts_.register_shortcut("Alt+Space"));
  ASSERT_TRUE(shortcuts_.register_shortcut("Alt+Space"));
  // Registrations are not counted: one call undoes both.
  shortcuts_.unregister_shortcut("Alt+Space");
  EXPECT_FALSE(shortcuts_.is_registered("Alt+Space"));
}

TEST_F(GlobalShortcuts, TwoTextsForOneKeyShareTheGrab) {
  ASSERT_TRUE(shortcuts_.register_shortcut("Ctrl+K"));
  ASSERT_TRUE(shortcuts_.register_shortcut("Control+k"));
  // Both texts mean the same key, so dropping one must leave the grab in place for the other, and
  // events then carry only the remaining text.
  shortcuts_.unregister_shortcut("Ctrl+K");
  typist_.key(XK_Control_L, true);
  typist_.tap(XK_k);
  typist_.key(XK_Control_L, false);
  EXPECT_EQ(wait_for_events(2), kPressAndRelease("Control+k"));
}

TEST_F(GlobalShortcuts, RefuseUnparsableAcceleratorsWithTheSentence) {
  for (const char* text : {"", "Ctrl+", "Hyper+K", "K+Ctrl", "F25"}) {
    auto refused = shortcuts_.register_shortcut(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), fmt::format("\u201c{}\u201d is not a shortcut this computer understands.", text));
  }
}

TEST(GlobalShortcutPages, HaveNoOperations) {
  // Built without the fixture, so this test starts no Xvfb. The call must be answered with an
  // error before it returns.
  GlobalShortcutModule shortcuts([](const std::string&, ShortcutState) {});
  std::optional<Result<nlohmann::json>> answer;
  shortcuts.call("register", nlohmann::json::object(), "main", [&](Result<nlohmann::json> result) { answer = result; });
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
}

struct ParseCase {
  const char* text;
  unsigned modifiers;
  unsigned long keysym;
};

class AcceleratorParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AcceleratorParsing, GivesModifiersAndKey) {
  auto parsed = parse_accelerator(GetParam().text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->modifiers, GetParam().modifiers);
  EXPECT_EQ(parsed->keysym, GetParam().keysym);
}

// Names are matched without regard to case, and letters give the unshifted keysym even with Shift.
// "Plus" is spelled out because "+" separates the parts, and XK_Next is X's name for Page Down.
INSTANTIATE_TEST_SUITE_P(Accepted, AcceleratorParsing,
                         ::testing::Values(ParseCase{"Alt+Space", kAltModifier, XK_space},
                                           ParseCase{"CmdOrCtrl+Shift+K", kControlModifier | kShiftModifier, XK_k},
                                           ParseCase{"commandorcontrol+k", kControlModifier, XK_k},
                                           ParseCase{"Super+Enter", kSuperModifier, XK_Return},
                                           ParseCase{"Option+F1", kAltModifier, XK_F1},
                                           ParseCase{"F12", 0, XK_F12}, ParseCase{"F24", 0, XK_F24},
                                           ParseCase{"Ctrl+Alt+Delete", kControlModifier | kAltModifier, XK_Delete},
                                           ParseCase{"Shift+PageDown", kShiftModifier, XK_Next},
                                           ParseCase{"Ctrl+ArrowUp", kControlModifier, XK_Up},
                                           ParseCase{"Ctrl+Plus", kControlModifier, XK_plus},
                                           ParseCase{"Ctrl+/", kControlModifier, XK_slash},
                                           ParseCase{"Alt+7", kAltModifier, XK_7},
                                           ParseCase{"Escape", 0, XK_Escape}));

class AcceleratorRefusal : public ::testing::TestWithParam<const char*> {};

TEST_P(AcceleratorRefusal, NamesTheText) {
  auto parsed = parse_accelerator(GetParam());
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), fmt::format("\u201c{}\u201d is not a shortcut this computer understands.", GetParam()));
}

// A text needs exactly one key, in last place, after modifiers that do not repeat. "Ctrl++" fails
// because splitting at "+" leaves empty parts. F0 and F25 lie just outside F1 to F24, and F01 is
// refused for its leading zero.
INSTANTIATE_TEST_SUITE_P(Refused, AcceleratorRefusal,
                         ::testing::Values("", "+", "Ctrl+", "+K", "Ctrl+Shift", "K+Ctrl", "Ctrl+K+L", "Hyper+K",
                                           "Ctrl+Ctrl+K", "F0", "F25", "F01", "Ctrl+Space Bar", "Ctrl++"));

}  // namespace
}  // namespace qb
