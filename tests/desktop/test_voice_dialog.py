"""A spoken conversation in the real program: the Live window's page, the push-to-talk shortcut and
the native voice commands behind it, against a reference service."""

import json
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402

PROFILE_ID = "7c2e9a41-5d3b-4f6a-8e1c-2b9d0f4a6e37"
SHORTCUT = "Ctrl+Alt+L"
THREAD = "thread-voice"


class VoiceDialog(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")

    # --- helpers -------------------------------------------------------------------------------

    def endpoint(self):
        return f"{self.service.endpoint}/api/v1"

    def sign_in(self, audio):
        token = self.service.fixture("session", {"action": "issue"})["token"]
        stored = self.driver.invoke("write_auth_credential", {"name": f"service-session-token:{PROFILE_ID}", "value": token})
        self.assertNotIn("error", stored)
        self.service.fixture("seed", {"threads": [{"id": THREAD, "projectId": "project-demo", "title": "Release notes", "messages": []}]})
        registry = {"profiles": [{"id": PROFILE_ID, "name": "Lab", "kind": "remote", "remoteType": "personal",
                                  "endpoint": self.endpoint(), "activeTeamId": "team-demo"}],
                    "activeProfileId": PROFILE_ID}
        config_key = "quorbital:user-ui-config:v1:" + urllib.parse.quote(f"{self.endpoint()}:user-demo", safe="")
        target = {"sessionId": THREAD, "projectId": "project-demo", "title": "Release notes"}
        self.driver.execute(
            "localStorage.setItem('quorbital-service-profiles-v1', arguments[0]);"
            "localStorage.setItem(arguments[1], arguments[2]);"
            "localStorage.setItem('quorbital:live-target:v1:current', arguments[3]);"
            "location.replace('/projects')",
            json.dumps(registry), config_key, json.dumps({"audio": audio}), json.dumps(target))
        wait_for(lambda: self.driver.execute("return !!document.querySelector('[data-testid=notification-bell]')"),
                 timeout=60, what="the signed-in workspace")

    def run_in_live(self, script):
        answer = self.driver.invoke("plugin:test|run_script", {"label": "live", "script": script})
        self.assertIn("value", answer, answer)
        return answer["value"]

    def live_text(self, test_id):
        return self.run_in_live(f"return document.querySelector('[data-testid={test_id}]')?.innerText ?? null")

    def live_path(self):
        return self.run_in_live("return location.pathname")

    def wait_for_live_page(self):
        wait_for(lambda: self.driver.invoke("plugin:test|run_script", {
            "label": "live", "script": "return !!document.querySelector('[data-testid=live-panel]')"}).get("value"),
            timeout=60, what="the Live page")

    def tap_shortcut(self):
        subprocess.run(["xdotool", "key", "ctrl+alt+l"], env=self.desktop.env, check=True, timeout=20)

    def voice_requests(self):
        return [request for request in self.service.fixture_get("requests")["requests"] if request["path"].startswith("/api/v1/voice/")]

    # --- tests ---------------------------------------------------------------------------------

    def test_signed_out_the_live_window_says_to_sign_in_in_the_main_window(self):
        self.assertEqual(self.driver.invoke("live_talk"), {"value": None})
        self.wait_for_live_page()
        self.assertEqual(self.live_path(), "/live")
        caption = wait_for(lambda: self.live_text("live-caption"), what="the caption")
        self.assertEqual(caption.strip(), "Sign in to Quorbital in its main window first.")

    def test_a_tap_of_the_shortcut_begins_a_dialog_that_asks_for_the_models_first(self):
        self.sign_in({"enabled": True, "liveShortcut": SHORTCUT, "voiceSounds": False})
        wait_for(lambda: self.driver.invoke("live_set_shortcut", {"accelerator": SHORTCUT}) == {"value": None},
                 what="the shortcut registered")
        self.tap_shortcut()
        self.wait_for_live_page()
        caption = wait_for(lambda: (text := self.live_text("live-caption")) and "Download" in text and text,
                           timeout=60, what="the models message")
        self.assertEqual(caption.strip(), "Download the speech models in Settings › Voice before talking live.")
        self.assertEqual(self.live_text("live-state").strip(), "Voice stopped")
        self.assertEqual(self.voice_requests(), [])


if __name__ == "__main__":
    unittest.main()
