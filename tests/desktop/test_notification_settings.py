"""The notification switches of Settings in the real program: each switch turned on its page
reaches the native side, which then shows or holds back the banners on a stand-in notification
server and plays or skips the alert sounds, as the switches say."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, pass_first_start, wait_for  # noqa: E402
from test_background_notifications import NotificationServer  # noqa: E402

PROFILE_ID = "3e8b1f27-6c4a-4d95-a0e2-7f1c9b5d2a64"
DEFAULTS = {"decisions": True, "ended": True, "budget": True, "serviceDown": True, "system": True,
            "notWhileLooking": True, "soundNeedsYou": True, "soundEnded": False}

SWITCH_STATE = """
const element = document.getElementById(arguments[0]);
return element ? { checked: element.getAttribute('aria-checked') === 'true', disabled: element.disabled } : null;
"""


class NotificationSettings(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.banners = NotificationServer(self.desktop.env)
        self.addCleanup(self.banners.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")
        pass_first_start(self.driver)
        # The start-up chime is the first needs-you sound; counting starts after it.
        wait_for(lambda: self.sounds("needs-you.wav"), timeout=60, what="the start-up chime")
        self.sign_in()

    # --- helpers -------------------------------------------------------------------------------

    def sign_in(self):
        """A session of the reference service in the keyring and a profile naming it: the interface
        restores it and hands the native side its event stream itself."""
        token = self.service.fixture("session", {"action": "issue"})["token"]
        stored = self.driver.invoke("write_auth_credential", {"name": f"service-session-token:{PROFILE_ID}", "value": token})
        self.assertNotIn("error", stored)
        registry = {"profiles": [{"id": PROFILE_ID, "name": "Lab", "kind": "remote", "remoteType": "personal",
                                  "endpoint": f"{self.service.endpoint}/api/v1", "activeTeamId": None}],
                    "activeProfileId": PROFILE_ID}
        self.driver.execute("localStorage.setItem('quorbital-service-profiles-v1', arguments[0]);"
                            "location.replace('/settings/notifications')", json.dumps(registry))
        wait_for(lambda: self.native_streams(), timeout=60, what="the program's event stream")
        wait_for(lambda: self.switch("notify-decisions"), timeout=60, what="the Notifications page")

    def native_streams(self):
        """The program's own event streams (the web view's channel connects with its origin)."""
        native = {entry["socketId"] for entry in self.service.fixture_get("realtime-log")["connects"]
                  if entry["accepted"] and entry.get("origin") is None}
        return [socket for socket in self.service.fixture_get("sockets")["sockets"] if socket["id"] in native]

    def open_page(self, path, first_switch):
        self.driver.execute("document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(arguments[0])",
                            path)
        wait_for(lambda: self.switch(first_switch), timeout=60, what=f"the page {path}")

    def switch(self, element_id):
        return self.driver.execute(SWITCH_STATE, element_id)

    def native_preferences(self):
        return self.driver.invoke("plugin:test|notification_preferences")["value"]

    def turn(self, element_id, key, on):
        """Turns a switch as the user does and waits until the native side holds the new value."""
        self.assertNotEqual(self.switch(element_id)["checked"], on, element_id)
        self.driver.execute("document.getElementById(arguments[0]).click()", element_id)
        wait_for(lambda: self.switch(element_id)["checked"] == on, what=f"the switch {element_id}")
        wait_for(lambda: self.native_preferences()[key] == on, what=f"{key} on the native side")

    def sounds(self, name):
        return [line for line in self.desktop.log_text().splitlines()
                if "Played alert sound" in line and line.endswith(name)]

    def emit_decision(self, session, title):
        self.service.fixture("emit", {"type": "research-tool-call", "userId": "user-demo", "data": {
            "sessionId": session, "sessionTitle": title, "args": {"title": "Run the tests"}}})

    def emit_answer_ready(self, session):
        self.service.fixture("emit", {"type": "agent-status", "userId": "user-demo", "data": {"sessionId": session, "status": "executed"}})

    def summaries(self):
        return [(banner["summary"], banner["body"]) for banner in self.banners.shown]

    # --- tests ---------------------------------------------------------------------------------

    def test_the_native_side_starts_with_the_stored_switches(self):
        wait_for(lambda: self.native_preferences() == DEFAULTS, what="the defaults on the native side")
        self.assertEqual({key: self.switch(element)["checked"] for key, element in (
            ("decisions", "notify-decisions"), ("ended", "notify-ended"), ("budget", "notify-budget"),
            ("serviceDown", "notify-serviceDown"), ("system", "notify-system"),
            ("notWhileLooking", "notify-not-while-looking"))},
            {key: value for key, value in DEFAULTS.items() if not key.startswith("sound")})

    def test_a_category_turned_off_makes_neither_banner_nor_sound(self):
        wait_for(lambda: self.native_preferences() == DEFAULTS, what="the defaults on the native side")
        self.turn("notify-decisions", "decisions", False)
        needs_you = len(self.sounds("needs-you.wav"))
        self.emit_decision("s1", "Fix the parser")
        # Events are delivered in order: once the later banner is up, the decision was decided.
        self.emit_answer_ready("s2")
        wait_for(lambda: self.banners.shown, what="the banner of the ready answer")
        self.assertEqual(self.summaries(), [("Quorbital", "Your agent response is ready.")])
        self.assertNotIn("Showing a system notification: Decisions", self.desktop.log_text())

        self.turn("notify-decisions", "decisions", True)
        self.emit_decision("s3", "Plan the release")
        wait_for(lambda: len(self.banners.shown) == 2, what="the decision's banner")
        self.assertEqual(self.summaries()[1], ("Plan the release", "Run the tests: waiting for your decision."))
        wait_for(lambda: len(self.sounds("needs-you.wav")) > needs_you, what="the needs-you sound")
        self.assertEqual(len(self.sounds("needs-you.wav")), needs_you + 1)

    def test_without_system_notifications_a_notice_only_sounds(self):
        wait_for(lambda: self.native_preferences() == DEFAULTS, what="the defaults on the native side")
        self.turn("notify-system", "system", False)
        self.assertTrue(self.switch("notify-not-while-looking")["disabled"])
        self.assertTrue(self.native_preferences()["notWhileLooking"])
        needs_you = len(self.sounds("needs-you.wav"))
        self.emit_decision("s1", "Fix the parser")
        # The sound is logged once it has played, long after the banner would have been sent.
        wait_for(lambda: len(self.sounds("needs-you.wav")) > needs_you, what="the needs-you sound")

        self.turn("notify-system", "system", True)
        self.assertFalse(self.switch("notify-not-while-looking")["disabled"])
        self.emit_decision("s2", "Plan the release")
        wait_for(lambda: self.banners.shown, what="the banner once system notifications are back")
        self.assertEqual(self.summaries(), [("Plan the release", "Run the tests: waiting for your decision.")])

    def test_the_sound_switches_of_the_voice_page_choose_the_alert_sounds(self):
        self.open_page("/settings/voice", "sound-run-ends")
        self.assertFalse(self.switch("sound-run-ends")["checked"])
        self.assertTrue(self.switch("sound-needs-you")["checked"])
        self.emit_answer_ready("s1")
        wait_for(lambda: self.banners.shown, what="the first banner of a ready answer")

        self.turn("sound-run-ends", "soundEnded", True)
        self.turn("sound-needs-you", "soundNeedsYou", False)
        needs_you = len(self.sounds("needs-you.wav"))
        self.emit_decision("s2", "Fix the parser")
        self.emit_answer_ready("s3")
        wait_for(lambda: len(self.banners.shown) == 3, what="the banners of both events")
        self.assertEqual([summary for summary, _ in self.summaries()], ["Quorbital", "Fix the parser", "Quorbital"])
        # Only the second ready answer sounds, and after both events the decision's would have played.
        wait_for(lambda: self.sounds("ended.wav"), what="the ended sound")
        self.assertEqual(len(self.sounds("ended.wav")), 1)
        self.assertEqual(len(self.sounds("needs-you.wav")), needs_you)

        stored = self.driver.execute("return Object.entries(localStorage).find(([key]) => key.startsWith("
                                     "'quorbital:user-ui-config:v1:'))?.[1] ?? null")
        self.assertIsNotNone(stored)
        self.assertEqual({key: json.loads(stored)["notifications"][key] for key in ("soundEnded", "soundNeedsYou")},
                         {"soundEnded": True, "soundNeedsYou": False})


if __name__ == "__main__":
    unittest.main()
