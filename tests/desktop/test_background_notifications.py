"""Background notifications in the real program: a signed-in service's event becomes a desktop
banner on a stand-in notification server, its click opens the thread in the main window, the
streams stop first at exit, and no secret reaches the daily logs."""

import json
import os
import subprocess
import sys
import threading
import unittest
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PROGRAM, Desktop, ReferenceService, pass_first_start, stop, wait_for  # noqa: E402

# Built with the native tests, under the program's build tree.
NOTIFICATION_SERVER = os.path.join(os.path.dirname(PROGRAM), "tests", "background_notifications",
                                   "qb_notification_server")

PERSONAL_PROFILE = "5b0f3c2e-8a71-4d6e-9f24-3c1a7e9b0d58"
TEAM_PROFILE = "9c4d2a61-3f0b-4e8a-b5d7-16e2f8a4c093"
DEMO_TEAM = "team-demo"
# Ids that only survive the trip as one path segment each when they are encoded.
ODD_PROJECT = "lab/ünï code?"
ODD_THREAD = "s#1/..%2F"
ODD_THREAD_QUESTION = "Which of these names survive the address?"

CURRENT_ROUTE = """
const route = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.currentRoute.value;
return { path: location.pathname, params: route.params, matched: route.matched.map((record) => record.path),
         title: document.querySelector('main [data-testid=research-dialog] [data-testid=thread-title]')?.innerText ?? null,
         thread: document.querySelector('main [data-testid=research-dialog]')?.innerText ?? '' };
"""

COLLECT_EVENTS = """
window.__seen = { 'notification-action': [], 'background-service-event-hint': [] };
Promise.all(Object.keys(window.__seen).map((name) =>
  window.__QUORBITAL__.listen(name, (event) => window.__seen[name].push(event.payload))))
  .then(() => done(true), (error) => done(String(error)));
"""


class NotificationServer:
    """The stand-in org.freedesktop.Notifications on the desktop's session bus."""

    def __init__(self, env):
        self.process = subprocess.Popen([NOTIFICATION_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the stand-in notification server did not start")
        self.shown = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.shown.append(json.loads(line))

    def click(self, banner_id):
        self.process.stdin.write(f"click {banner_id}\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        stop(self.process)
        self.process.stdout.close()


class BackgroundNotifications(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.banners = NotificationServer(self.desktop.env)
        self.addCleanup(self.banners.close)
        self.driver = self.desktop.webdriver(record_exit=True)
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")
        # Signed out, the interface settles on the sign-in page after handing the native side its
        # own (empty) list of signed-in services; the test's list comes after that.
        pass_first_start(self.driver)
        self.assertTrue(self.driver.execute_async(COLLECT_EVENTS))

    def seen(self, event):
        return self.driver.execute("return window.__seen[arguments[0]]", event)

    def sockets(self):
        return self.service.fixture_get("sockets")["sockets"]

    def sign_in(self):
        """Hands the program a signed-in service, as the interface does; answers the token."""
        token = self.service.fixture("session", {"action": "issue"})["token"]
        context = {"profileId": "profile-lab", "endpoint": self.service.endpoint, "token": token, "name": "Lab",
                   "teamId": "team-demo"}
        self.assertEqual(self.driver.invoke("sync_background_agent_notifications", {"contexts": [context]}),
                         {"value": None})
        wait_for(lambda: len(self.sockets()) == 1, what="the program's event stream")
        return token

    def sign_in_through_the_interface(self, profiles, active):
        """Keeps a session of the reference service in the keyring for each profile and reloads,
        so the interface restores them and hands the native side their streams itself."""
        records = []
        for profile_id, name, team in profiles:
            token = self.service.fixture("session", {"action": "issue"})["token"]
            stored = self.driver.invoke("write_auth_credential",
                                        {"name": f"service-session-token:{profile_id}", "value": token})
            self.assertNotIn("error", stored)
            records.append({"id": profile_id, "name": name, "kind": "remote",
                            "remoteType": "team" if team else "personal", "activeTeamId": team,
                            "endpoint": f"{self.service.endpoint}/api/v1"})
        registry = {"profiles": records, "activeProfileId": active}
        self.driver.execute("localStorage.setItem('quorbital-service-profiles-v1', arguments[0]); location.reload()",
                            json.dumps(registry))
        wait_for(lambda: len(self.native_streams()) == len(profiles), timeout=60, what="the program's event streams")
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the reloaded page's bridge")
        self.assertTrue(self.driver.execute_async(COLLECT_EVENTS))

    def native_streams(self):
        """The program's own event streams (the web view's channel connects with its origin)."""
        native = {entry["socketId"] for entry in self.service.fixture_get("realtime-log")["connects"]
                  if entry["accepted"] and entry.get("origin") is None}
        return [socket for socket in self.sockets() if socket["id"] in native]

    def current_route(self):
        return self.driver.execute(CURRENT_ROUTE)

    def played_sounds(self):
        return [line for line in self.desktop.log_text().splitlines() if "Played alert sound" in line]

    def emit_decision(self, session, title):
        self.service.fixture("emit", {"type": "research-tool-call", "data": {
            "sessionId": session, "projectId": "project-demo", "sessionTitle": title,
            "args": {"title": "Run the tests"}}})

    def test_a_service_event_becomes_a_banner_whose_click_reaches_the_main_window(self):
        token = self.sign_in()
        self.emit_decision("s1", "Fix the parser")
        banner = wait_for(lambda: self.banners.shown and self.banners.shown[0], what="the banner")
        self.assertEqual((banner["summary"], banner["body"]), ("Fix the parser", "Run the tests: waiting for your decision."))
        self.assertEqual(banner["actions"][0], "default")
        self.assertTrue(banner["suppressSound"])
        hint = wait_for(lambda: self.seen("background-service-event-hint"), what="the event hint")[0]
        self.assertEqual((hint["profileId"], hint["eventType"], hint["sessionId"]),
                         ("profile-lab", "research-tool-call", "s1"))

        self.banners.click(banner["id"])
        action = wait_for(lambda: self.seen("notification-action"), what="the click in the main window")[0]
        self.assertEqual(action["actionId"], "tap")
        self.assertEqual(action["notification"]["extra"]["sessionNavigation"],
                         {"sessionId": "s1", "projectId": "project-demo", "profileId": "profile-lab"})

        self.driver.close_window()
        self.assertEqual(wait_for(self.desktop.recorded_exit_status, what="the program's exit"), "0")
        wait_for(lambda: not self.sockets(), what="the stream's end")
        log = self.desktop.log_text()
        self.assertLess(log.index("Exiting: stopping the background event streams"),
                        log.index("Exiting: stopping the voice services"))
        self.assertIn("Event stream connected for service profile profile-lab", log)

        lowered = log.lower()
        for secret in (token.lower(), "qbs_", "qbt_", "bearer", "authorization"):
            with self.subTest(secret=secret):
                self.assertNotIn(secret, lowered)

    def test_an_event_about_the_thread_in_view_only_plays_its_sound(self):
        self.sign_in()
        self.assertEqual(self.driver.invoke("set_background_notification_view",
                                            {"path": "/projects/project-demo/threads/s1"}), {"value": None})
        self.emit_decision("s1", "Fix the parser")
        self.emit_decision("s2", "Another thread")
        # Events are handled in order: once the second one's banner is up, the first was decided.
        wait_for(lambda: self.banners.shown, what="the banner of the other thread")
        self.assertEqual([banner["summary"] for banner in self.banners.shown], ["Another thread"])
        # The start-up chime and one needs-you sound for each event.
        wait_for(lambda: self.desktop.log_text().count("Played alert sound") >= 3, what="the sounds")

    def test_clicking_the_banner_of_an_untitled_thread_opens_that_thread(self):
        self.service.fixture("seed", {
            "projects": [{"id": ODD_PROJECT, "name": "Odd names"}],
            "threads": [{"id": ODD_THREAD, "projectId": ODD_PROJECT, "title": "",
                         "messages": [{"role": "user", "content": ODD_THREAD_QUESTION}]}]})
        self.sign_in_through_the_interface([(PERSONAL_PROFILE, "Lab", None)], PERSONAL_PROFILE)
        self.assertNotIn("/threads/", self.current_route()["path"])
        sounds = self.played_sounds()
        self.service.fixture("emit", {"type": "research-tool-call", "userId": "user-demo",
                                      "data": {"sessionId": ODD_THREAD, "projectId": ODD_PROJECT}})
        banner = wait_for(lambda: self.banners.shown and self.banners.shown[0], what="the banner")
        self.assertEqual((banner["summary"], banner["body"]), ("A thread", "Waiting for your decision."))
        self.assertTrue(banner["suppressSound"])
        new_sounds = wait_for(lambda: self.played_sounds()[len(sounds):], what="the needs-you sound")
        self.assertTrue(new_sounds[-1].endswith("needs-you.wav"), new_sounds)

        self.banners.click(banner["id"])
        route = wait_for(lambda: "/threads/" in (route := self.current_route())["path"] and route,
                         what="a thread's page")
        self.assertEqual(route["path"], f"/projects/{quote(ODD_PROJECT, safe='')}/threads/{quote(ODD_THREAD, safe='')}")
        self.assertEqual(route["params"], {"id": ODD_PROJECT, "sessionId": ODD_THREAD})
        self.assertEqual(route["matched"][-1], "/projects/:id()/threads/:sessionId()")
        shown = wait_for(lambda: ODD_THREAD_QUESTION in (route := self.current_route())["thread"] and route,
                         what="the thread's messages on its page")
        self.assertEqual(shown["title"], "New conversation")

    def test_clicking_the_banner_of_another_profile_makes_it_active_and_opens_its_thread(self):
        self.service.fixture("seed", {"threads": [{"id": "s7", "teamId": DEMO_TEAM, "title": "Plan the release"}]})
        self.sign_in_through_the_interface([(PERSONAL_PROFILE, "Lab", None), (TEAM_PROFILE, "Team", DEMO_TEAM)],
                                           PERSONAL_PROFILE)
        self.assertEqual(sorted(socket["teamId"] for socket in self.native_streams() if socket["teamId"]), [DEMO_TEAM])
        self.service.fixture("emit", {"type": "research-tool-call", "teamId": DEMO_TEAM, "data": {
            "sessionId": "s7", "sessionTitle": "Plan the release", "args": {"name": "deploy"}}})
        banner = wait_for(lambda: self.banners.shown and self.banners.shown[0], what="the team's banner")
        self.assertEqual((banner["summary"], banner["body"]), ("Plan the release", "deploy: waiting for your decision."))

        self.banners.click(banner["id"])
        wait_for(lambda: self.current_route()["path"] == "/threads/s7", timeout=60, what="the thread without a project")
        self.assertEqual(json.loads(self.driver.execute(
            "return localStorage.getItem('quorbital-service-profiles-v1')"))["activeProfileId"], TEAM_PROFILE)
        wait_for(lambda: self.current_route()["title"] == "Plan the release", what="the thread's title on its page")
        self.assertEqual(self.current_route()["path"], "/threads/s7")


if __name__ == "__main__":
    unittest.main()
