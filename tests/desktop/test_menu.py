"""The native menu and the tray texts of the real program."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, pass_first_start, wait_for  # noqa: E402

LABELS = {
    "about": "О программе", "checkForUpdates": "Проверить обновления...",
    "serviceConnections": "Подключения...", "edit": "Правка", "view": "Вид",
    "commandPalette": "Поиск_и команды", "threadPanel": "Панель тредов", "assistantPanel": "Панель ассистента",
    "talkLive": "Говорить", "needs": "Что ждёт меня?", "needsWithCount": "Ждёт: {count}",
    "openApp": "Открыть Quorbital", "quitApp": "Выйти из Quorbital",
}

RECORD_EVENTS = """
window.__events = [];
const names = arguments[0];
Promise.all(names.map((name) => window.__QUORBITAL__.listen(name, (event) => window.__events.push(event.event))))
  .then(() => done(true));
"""

CLICK_EVENTS = {
    "about-quorbital": "about-requested",
    "check-for-updates": "check-for-updates-requested",
    "service-connections": "service-connections-requested",
    "command-palette": "command-palette-requested",
    "toggle-rail": "toggle-rail-requested",
    "toggle-assistant": "toggle-assistant-requested",
}


class NativeMenu(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.driver = self.desktop.webdriver()
        # The interface labels the menu in its own language as it boots; the first page it shows
        # (sign-in) comes after that, so the tests' own labels are not overwritten.
        pass_first_start(self.driver)

    def menu_text(self, item):
        return self.driver.invoke("plugin:test|menu_text", {"id": item})["value"]

    def tray_text(self, item):
        return self.driver.invoke("plugin:test|tray_text", {"id": item})["value"]

    def events(self):
        return self.driver.execute("return window.__events")

    def test_every_own_item_sends_its_event_to_the_windows(self):
        self.assertTrue(self.driver.execute_async(RECORD_EVENTS, list(CLICK_EVENTS.values())))
        for item, event in CLICK_EVENTS.items():
            with self.subTest(item=item):
                self.driver.execute("window.__events = []")
                self.driver.invoke("plugin:test|activate_menu_item", {"id": item})
                self.assertEqual(wait_for(self.events, what=event), [event])

    def test_control_k_opens_the_command_palette_before_the_page_sees_the_key(self):
        self.assertTrue(self.driver.execute_async(RECORD_EVENTS, ["command-palette-requested"]))
        self.driver.execute("window.__keys = 0; document.addEventListener('keydown', (event) => { if (event.key.toLowerCase() === 'k') window.__keys++; })")
        env = self.desktop.env
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorbital$"],
                               env=env, check=True, capture_output=True, text=True, timeout=20)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", window], env=env, check=True, capture_output=True, timeout=20)
        subprocess.run(["xdotool", "key", "ctrl+k"], env=env, check=True, timeout=20)
        self.assertEqual(wait_for(self.events, what="the menu event"), ["command-palette-requested"])
        self.assertEqual(self.driver.execute("return window.__keys"), 0)

    def test_labels_relabel_the_menu_and_the_tray_and_ignore_extra_members(self):
        answer = self.driver.invoke("set_native_labels", {"labels": {**LABELS, "futureKey": "x"}})
        self.assertEqual(answer, {"value": None})
        self.assertEqual(self.menu_text("command-palette"), "Поиск_и команды")
        self.assertEqual(self.menu_text("view-menu"), "Вид")
        self.assertEqual(self.tray_text("live-quit"), "Выйти из Quorbital")
        self.assertEqual(self.tray_text("live-needs"), "Что ждёт меня?")

    def test_labels_without_a_member_change_nothing(self):
        labels = dict(LABELS)
        del labels["quitApp"]
        answer = self.driver.invoke("set_native_labels", {"labels": labels})
        self.assertIn("invalid args `labels` for command `set_native_labels`", answer["error"])
        self.assertIn("quitApp", answer["error"])
        self.assertEqual(self.menu_text("command-palette"), "Search and Commands")
        self.assertEqual(self.tray_text("live-quit"), "Quit Quorbital")

    def test_the_needs_item_shows_the_count(self):
        self.assertEqual(self.driver.invoke("live_set_needs_count", {"count": 3}), {"value": None})
        self.assertEqual(self.tray_text("live-needs"), "What needs me? \u00b7 3")
        self.driver.invoke("set_native_labels", {"labels": LABELS})
        self.assertEqual(self.tray_text("live-needs"), "Ждёт: 3")
        self.driver.invoke("live_set_needs_count", {"count": 0})
        self.assertEqual(self.tray_text("live-needs"), "Что ждёт меня?")


if __name__ == "__main__":
    unittest.main(verbosity=2)
