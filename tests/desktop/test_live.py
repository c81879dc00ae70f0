"""The Live window of the real program: its commands, the push-to-talk shortcut, the tray and the
events that reach its page."""

import contextlib
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, WebDriverError, wait_for  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800
LIVE_WIDTH = 560
SHORTCUT = "Ctrl+Alt+L"
SIGN_IN_FIRST = "Sign in to Quorbital in its main window first."

LISTEN_IN_LIVE = """
window.__seen = [];
await window.__QUORBITAL__.listen('live-anywhere', (event) => window.__seen.push(event.payload));
return true;
"""


class XWindows:
    """Looks at the program's windows from another X client."""

    def x(self, *args):
        return subprocess.run(list(args), env=self.desktop.env, check=True, capture_output=True, text=True,
                              timeout=20).stdout

    def window_id(self, name):
        """The toplevel named `name`: the shown one, else the first drawable one (GTK's client
        leader carries the same name but takes no input or drawing)."""
        def found():
            drawable = [window for window in self.x("xdotool", "search", "--name", f"^{name}$").split()
                        if "InputOutput" in self.x("xwininfo", "-id", window)]
            shown = [window for window in drawable if self.geometry(window)["mapped"]]
            return (shown or drawable or [None])[0]
        return wait_for(found, what=name)

    def geometry(self, window):
        info = self.x("xwininfo", "-id", window)
        value = {key: int(re.search(rf"{label}:\s+(-?\d+)", info).group(1)) for key, label in
                 (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("width", "Width"),
                  ("height", "Height"))}
        value["mapped"] = "IsViewable" in info
        return value

    def focused_window(self):
        return self.x("xdotool", "getwindowfocus").strip()


class LiveWindow(XWindows, unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.driver = self.desktop.webdriver(record_exit=self.id().endswith("quits_with_status_0"))
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 what="the main page's bridge")

    # --- helpers -------------------------------------------------------------------------------

    def run_in_live(self, script):
        answer = self.driver.invoke("plugin:test|run_script", {"label": "live", "script": script})
        self.assertIn("value", answer, answer)
        return answer["value"]

    def live_page_ready(self):
        return wait_for(lambda: self.driver.invoke(
            "plugin:test|run_script",
            {"label": "live", "script": "return document.readyState === 'complete' && !!window.__QUORBITAL__"}
        ).get("value"), what="the Live page's bridge")

    def seen_in_live(self):
        return self.run_in_live("return window.__seen")

    def focus_main_text_field(self):
        """Puts the keyboard focus in a text field of the main window."""
        main = self.window_id("Quorbital")
        self.x("xdotool", "windowfocus", "--sync", main)
        self.driver.execute("const field = document.createElement('input'); field.id = 'probe-field';"
                            "document.body.append(field); field.focus();")
        return main

    def set_shortcut(self, accelerator):
        return self.driver.invoke("live_set_shortcut", {"accelerator": accelerator})

    # --- commands ------------------------------------------------------------------------------

    def test_no_live_command_answers_not_available(self):
        for command, args in [("live_show", {"expanded": False}), ("live_hide", {}), ("live_talk", {}),
                              ("live_open_main", {}), ("live_set_mic_on", {"on": False}),
                              ("live_set_shortcut", {"accelerator": ""}), ("live_set_needs_count", {"count": 0})]:
            with self.subTest(command=command):
                self.assertEqual(self.driver.invoke(command, args), {"value": None})

    def test_shortcut_sentences(self):
        cases = [
            ("   ", {"value": None}),
            ("Ctrl+Nonsense", {"error": "“Ctrl+Nonsense” is not a shortcut this computer understands."}),
            (" Alt+Alt+K", {"error": "“ Alt+Alt+K” is not a shortcut this computer understands."}),
            (SHORTCUT, {"value": None}),
            (SHORTCUT, {"value": None}),
        ]
        for accelerator, expected in cases:
            with self.subTest(accelerator=accelerator):
                self.assertEqual(self.set_shortcut(accelerator), expected)

    def test_open_main_without_main_and_with_a_path(self):
        self.assertTrue(self.driver.execute_async(
            "window.__paths = []; window.__QUORBITAL__.listen('live-open-path', (event) => "
            "window.__paths.push(event.payload)).then(() => done(true));"))
        main = self.window_id("Quorbital")
        self.x("xdotool", "windowunmap", "--sync", main)
        self.assertEqual(self.driver.invoke("live_open_main", {"path": "/projects/p-1"}), {"value": None})
        self.assertEqual(wait_for(lambda: self.driver.execute("return window.__paths"), what="the path"),
                         ["/projects/p-1"])
        self.assertTrue(wait_for(lambda: self.geometry(main)["mapped"], what="main shown"))
        self.assertEqual(wait_for(lambda: self.focused_window() == main and main, what="main focused"), main)

    def test_shown_window_is_fixed_undecorated_above_and_never_focused(self):
        main = self.focus_main_text_field()
        self.assertEqual(self.driver.invoke("live_show", {"expanded": True}), {"value": None})
        live = self.window_id("Live")
        geometry = wait_for(lambda: (g := self.geometry(live))["mapped"] and g, what="the Live window shown")
        self.assertEqual((geometry["width"], geometry["height"]), (LIVE_WIDTH, 380))
        self.assertEqual((geometry["x"], geometry["y"]),
                         ((SCREEN_WIDTH - LIVE_WIDTH) // 2, SCREEN_HEIGHT - 380 - 72))

        properties = self.x("xprop", "-id", live)
        self.assertRegex(properties, r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0")
        self.assertIn("_NET_WM_STATE_ABOVE", properties)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", properties)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", properties)
        self.assertRegex(properties, r"_NET_WM_USER_TIME\(CARDINAL\) = 0")
        self.assertRegex(properties, r"program specified minimum size: 560 by 380")
        self.assertRegex(properties, r"program specified maximum size: 560 by 380")
        self.assertEqual(self.focused_window(), main)
        self.assertTrue(self.driver.execute("return document.activeElement.id === 'probe-field'"))

        self.assertEqual(self.driver.invoke("live_show", {"expanded": False}), {"value": None})
        compact = wait_for(lambda: (g := self.geometry(live))["height"] == 132 and g, what="the compact height")
        self.assertEqual((compact["x"], compact["y"]), ((SCREEN_WIDTH - LIVE_WIDTH) // 2, SCREEN_HEIGHT - 132 - 72))
        self.assertEqual(self.focused_window(), main)

        self.assertEqual(self.driver.invoke("live_hide"), {"value": None})
        self.assertTrue(wait_for(lambda: not self.geometry(live)["mapped"], what="the Live window hidden"))

    def test_reshow_recentres_a_moved_window(self):
        self.driver.invoke("live_show", {"expanded": False})
        live = self.window_id("Live")
        wait_for(lambda: self.geometry(live)["mapped"], what="the Live window shown")
        self.x("xdotool", "windowmove", "--sync", live, "10", "10")
        self.driver.invoke("live_show", {"expanded": False})
        centred = ((SCREEN_WIDTH - LIVE_WIDTH) // 2, SCREEN_HEIGHT - 132 - 72)
        self.assertTrue(wait_for(lambda: (lambda g: (g["x"], g["y"]) == centred)(self.geometry(live)),
                                 what="the window re-centred"))

    # --- events --------------------------------------------------------------------------------

    def caption_in_live(self):
        return self.run_in_live("return document.querySelector('[data-testid=live-caption]')?.innerText?.trim() ?? null")

    # The Live page listens once it has loaded, so the first event waits for it; signed out, the
    # page answers a begin by saying to sign in.
    def test_talk_reaches_a_page_that_listens_later(self):
        self.assertEqual(self.driver.invoke("live_talk"), {"value": None})
        self.live_page_ready()
        self.assertEqual(wait_for(lambda: self.caption_in_live() == SIGN_IN_FIRST and SIGN_IN_FIRST, what="the held event"),
                         SIGN_IN_FIRST)

    def test_first_shortcut_press_reaches_the_page_once_it_listens(self):
        self.assertEqual(self.set_shortcut(SHORTCUT), {"value": None})
        self.x("xdotool", "keydown", "ctrl+alt+l")
        self.x("xdotool", "keyup", "ctrl+alt+l")
        live = self.window_id("Live")
        wait_for(lambda: self.geometry(live)["mapped"], what="the Live window shown by the press")
        self.live_page_ready()
        self.assertEqual(wait_for(lambda: self.caption_in_live() == SIGN_IN_FIRST and SIGN_IN_FIRST, what="the held press"),
                         SIGN_IN_FIRST)

    def test_shortcut_events_reach_the_live_window_only_and_a_changed_shortcut_frees_the_old(self):
        self.driver.invoke("live_show", {"expanded": False})
        self.live_page_ready()
        self.assertTrue(self.run_in_live(LISTEN_IN_LIVE))
        self.assertTrue(self.driver.execute_async(
            "window.__seen = []; window.__QUORBITAL__.listen('live-anywhere', (event) => "
            "window.__seen.push(event.payload)).then(() => done(true));"))
        self.assertEqual(self.set_shortcut(SHORTCUT), {"value": None})
        self.x("xdotool", "key", "ctrl+alt+l")
        self.assertEqual(wait_for(lambda: len(self.seen_in_live()) == 2 and self.seen_in_live(), what="both events"),
                         [{"action": "press"}, {"action": "release"}])
        self.assertEqual(self.driver.execute("return window.__seen"), [])

        self.assertEqual(self.set_shortcut("Ctrl+Alt+K"), {"value": None})
        # The old keys are free again: xdotool's own client can now grab them.
        grab = subprocess.run(
            [sys.executable, "-c", GRAB_SCRIPT, "ctrl+alt+l"], env=self.desktop.env, capture_output=True,
            text=True, timeout=20)
        self.assertEqual(grab.stdout.strip(), "grabbed", grab.stderr)

    def test_shortcut_held_by_another_program_is_refused_and_the_old_one_keeps_working(self):
        self.assertEqual(self.set_shortcut(SHORTCUT), {"value": None})
        holder = subprocess.Popen([sys.executable, "-c", GRAB_SCRIPT, "ctrl+alt+j", "hold"], env=self.desktop.env,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "grabbed")
        self.assertEqual(self.set_shortcut("Ctrl+Alt+J"),
                         {"error": "“Ctrl+Alt+J” is already used by another app. Choose another shortcut."})
        self.x("xdotool", "key", "ctrl+alt+l")
        live = self.window_id("Live")
        self.assertTrue(wait_for(lambda: self.geometry(live)["mapped"], what="the old shortcut still works"))

    # --- tray, mic, drag, frames ---------------------------------------------------------------

    def test_start_dragging_moves_the_window_from_a_press_on_its_page(self):
        self.driver.invoke("live_show", {"expanded": False})
        live = self.window_id("Live")
        self.live_page_ready()
        before = wait_for(lambda: (g := self.geometry(live))["mapped"] and g, what="the Live window shown")
        self.x("xdotool", "mousemove", "--sync", str(before["x"] + 100), str(before["y"] + 60))
        self.x("xdotool", "mousedown", "1")
        self.assertIsNone(self.run_in_live("return await window.__QUORBITAL__.invoke('plugin:window|start_dragging')"))
        for step in range(1, 6):
            self.x("xdotool", "mousemove", "--sync", str(before["x"] + 100 + step * 10), str(before["y"] + 60 - step * 8))
            time.sleep(0.05)
        self.x("xdotool", "mouseup", "1")
        after = wait_for(lambda: (g := self.geometry(live))["x"] != before["x"] and g, what="the window moved")
        self.assertEqual((after["x"] - before["x"], after["y"] - before["y"]), (50, -40))

    def test_a_frame_in_the_live_page_cannot_call_live_commands(self):
        self.driver.invoke("live_show", {"expanded": False})
        self.live_page_ready()
        answer = self.run_in_live("""
            const frame = document.createElement('iframe');
            frame.srcdoc = '<p>outside</p>';
            document.body.append(frame);
            await new Promise((resolve) => frame.addEventListener('load', resolve));
            const handlers = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers;
            if (!handlers || !handlers.quorbital) return 'no bridge in the frame';
            return JSON.parse(await handlers.quorbital.postMessage(
              JSON.stringify({ cmd: 'live_hide', args: '{}', secret: 'guess' })));""")
        self.assertIn(answer, ["no bridge in the frame",
                               {"ok": False, "error": "The call was refused: it did not come from an application page."}])
        live = self.window_id("Live")
        self.assertTrue(self.geometry(live)["mapped"])

    def test_live_page_may_play_sound_without_a_click(self):
        self.driver.invoke("live_show", {"expanded": False})
        self.live_page_ready()
        self.assertEqual(self.run_in_live(
            "const context = new AudioContext(); await new Promise((resolve) => setTimeout(resolve, 300));"
            "const state = context.state; await context.close(); return state"), "running")

    def test_mic_state_sets_the_tray_label_and_title(self):
        for on, label, title in [(True, "● Mic on", "Quorbital · microphone on"), (False, "", "Quorbital")]:
            with self.subTest(on=on):
                self.assertEqual(self.driver.invoke("live_set_mic_on", {"on": on}), {"value": None})
                self.assertEqual(self.driver.invoke("plugin:test|tray_label")["value"], label)
                self.assertEqual(self.driver.invoke("plugin:test|tray_title")["value"], title)

    def test_tray_items_open_the_live_window_with_their_action(self):
        self.driver.invoke("live_show", {"expanded": False})
        self.live_page_ready()
        self.assertTrue(self.run_in_live(LISTEN_IN_LIVE))
        self.driver.invoke("live_hide")
        for item, payload in [("live-talk", {"action": "talk"}),
                              ("live-needs", {"action": "ask", "text": "What needs me?"})]:
            with self.subTest(item=item):
                self.assertEqual(self.driver.invoke("plugin:test|activate_tray_item", {"id": item}), {"value": None})
                self.assertEqual(wait_for(lambda: self.seen_in_live()[-1:] or None, what=item), [payload])
                live = self.window_id("Live")
                self.assertTrue(self.geometry(live)["mapped"])
                self.driver.invoke("live_hide")

    def test_tray_quit_quits_with_status_0(self):
        with contextlib.suppress(WebDriverError):  # the program may end before it answers
            self.driver.invoke("plugin:test|activate_tray_item", {"id": "live-quit"})
        self.assertEqual(wait_for(self.desktop.recorded_exit_status, what="the exit status"), "0")


class LiveWindowAtScale2(XWindows, unittest.TestCase):
    """GDK's monitor areas are logical points already: at scale 2 the window is placed in them once."""

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.desktop.env["GDK_SCALE"] = "2"
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 what="the main page's bridge")

    def test_window_sits_at_the_bottom_centre_in_device_pixels_twice_its_points(self):
        self.assertEqual(self.driver.invoke("live_show", {"expanded": False}), {"value": None})
        live = self.window_id("Live")
        geometry = wait_for(lambda: (g := self.geometry(live))["mapped"] and g, what="the Live window shown")
        width, height = SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2
        self.assertEqual((geometry["x"], geometry["y"], geometry["width"], geometry["height"]),
                         (2 * ((width - LIVE_WIDTH) // 2), 2 * (height - 132 - 72), 2 * LIVE_WIDTH, 2 * 132))


# Grabs keys as another X client through Xlib (ctypes), so a test can hold or probe a shortcut.
GRAB_SCRIPT = r"""
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
failed = []
HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
handler = HANDLER(lambda display, event: failed.append(1) or 0)
x.XSetErrorHandler(handler)
display = x.XOpenDisplay(None)
keys = sys.argv[1].split("+")
mask = (4 if "ctrl" in keys else 0) | (8 if "alt" in keys else 0)
code = x.XKeysymToKeycode(display, x.XStringToKeysym(keys[-1].encode()))
for lock in (0, 2, 16, 18):
    x.XGrabKey(display, code, mask | lock, x.XDefaultRootWindow(display), 0, 1, 1)
x.XSync(display, 0)
print("refused" if failed else "grabbed", flush=True)
if len(sys.argv) > 2:
    time.sleep(600)
"""


if __name__ == "__main__":
    unittest.main()
