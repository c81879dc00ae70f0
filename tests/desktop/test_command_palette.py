"""The command palette, the settings modal and the notifier's view inside the real program, signed
in to a reference service."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402

PROFILE_ID = "7c2e9a41-5d3b-4f6a-8e1c-2b9d0f4a6e37"


class CommandPalette(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")
        token = self.service.fixture("session", {"action": "issue"})["token"]
        stored = self.driver.invoke("write_auth_credential", {"name": f"service-session-token:{PROFILE_ID}", "value": token})
        self.assertNotIn("error", stored)
        registry = {"profiles": [{"id": PROFILE_ID, "name": "Lab", "kind": "remote", "remoteType": "personal",
                                  "endpoint": f"{self.service.endpoint}/api/v1"}],
                    "activeProfileId": PROFILE_ID}
        self.driver.execute("localStorage.setItem('quorbital-service-profiles-v1', arguments[0]); location.replace('/projects')",
                            json.dumps(registry))
        wait_for(lambda: self.driver.execute("return !!document.querySelector('[data-testid=notification-bell]')"),
                 timeout=60, what="the signed-in workspace")

    def shown(self, selector):
        return self.driver.execute("return !!document.querySelector(arguments[0])", selector)

    def notification_view(self):
        return self.driver.invoke("plugin:test|notification_view")["value"]

    def press(self, keys):
        env = self.desktop.env
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorbital$"],
                               env=env, check=True, capture_output=True, text=True, timeout=20)
        subprocess.run(["xdotool", "windowfocus", found.stdout.split()[0]], env=env, check=True, capture_output=True, timeout=20)
        subprocess.run(["xdotool", "key", keys], env=env, check=True, timeout=20)

    def test_the_menu_item_opens_the_palette_and_a_chosen_place_reaches_the_notifier(self):
        self.assertEqual(wait_for(lambda: self.notification_view() == "/projects" and "/projects", what="the first view"), "/projects")
        self.driver.invoke("plugin:test|activate_menu_item", {"id": "command-palette"})
        wait_for(lambda: self.shown("[data-testid=command-palette]"), what="the palette")
        self.driver.execute(
            "const input = document.querySelector('[data-testid=command-palette] input');"
            "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Home');"
            "input.dispatchEvent(new Event('input', { bubbles: true }))")
        wait_for(lambda: self.shown("[data-testid=palette-item-places]"), what="the places")
        self.driver.execute("document.querySelector('[data-testid=palette-item-places]').click()")
        wait_for(lambda: self.notification_view() == "/", what="the view after the route change")
        wait_for(lambda: not self.shown("[data-testid=command-palette]"), what="the palette to close")

    def test_control_comma_opens_the_settings_modal(self):
        self.press("ctrl+comma")
        wait_for(lambda: self.shown("[data-testid=settings-section-general][aria-current=page]"), what="the settings modal")
        self.assertEqual(self.driver.execute("return location.pathname"), "/projects")


if __name__ == "__main__":
    unittest.main()
