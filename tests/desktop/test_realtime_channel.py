"""The interface's realtime channel inside the real program: signed in to a reference service on a
loopback port other than the local service's, the web view connects from the app scheme's origin
through the content-security policy, and resumes after the service drops it."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402

PROFILE_ID = "5b0f3c2e-8a71-4d6e-9f24-3c1a7e9b0d58"
APP_ORIGIN = "quorbital://app"
LOCAL_SERVICE_PORT = 5173


class RealtimeChannel(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")

    def sign_in(self):
        """Stores a session in the keyring and a registry whose only profile is the reference
        service, then reloads so the interface restores that session."""
        token = self.service.fixture("session", {"action": "issue"})["token"]
        stored = self.driver.invoke("write_auth_credential",
                                    {"name": f"service-session-token:{PROFILE_ID}", "value": token})
        self.assertNotIn("error", stored)
        registry = {"profiles": [{"id": PROFILE_ID, "name": "Lab", "kind": "remote", "remoteType": "personal",
                                  "endpoint": f"{self.service.endpoint}/api/v1"}],
                    "activeProfileId": PROFILE_ID}
        self.driver.execute("localStorage.setItem('quorbital-service-profiles-v1', arguments[0]); location.reload()",
                            json.dumps(registry))

    def page_connects(self):
        """The connect attempts the service saw from the web view (the native event stream sends no Origin)."""
        return [entry for entry in self.service.fixture_get("realtime-log")["connects"] if entry.get("origin") == APP_ORIGIN]

    def transport_of(self, socket_id):
        sockets = self.service.fixture_get("sockets")["sockets"]
        return next((socket["transport"] for socket in sockets if socket["id"] == socket_id), None)

    def test_connects_from_the_app_scheme_and_resumes_after_a_drop(self):
        self.assertNotEqual(self.service.port, LOCAL_SERVICE_PORT)
        self.sign_in()
        first = wait_for(lambda: self.page_connects(), timeout=60, what="the web view's channel")[0]
        self.assertEqual((first["ticketValid"], first["accepted"]), (True, True), first)
        self.assertIsInstance(first["eventTypes"], list)
        self.assertNotIn("lastEventId", first)
        # Engine.IO starts with HTTP polling and then upgrades: both kinds of address pass the policy.
        wait_for(lambda: self.transport_of(first["socketId"]) == "websocket", timeout=30, what="the upgrade to WebSocket")
        tickets = [request for request in self.service.fixture_get("requests")["requests"]
                   if request["method"] == "POST" and request["path"] == "/api/v1/auth/websocket-ticket"]
        self.assertTrue(tickets and all(request["status"] == 200 for request in tickets), tickets)

        # Delivered whatever the page subscribed to, in order before the drop.
        self.service.fixture("emit-raw", {"payload": {"id": "41", "type": "connected", "data": {}}, "userId": "user-demo"})
        self.assertGreaterEqual(self.service.fixture("drop-sockets")["dropped"], 1)
        second = wait_for(lambda: self.page_connects()[1:], timeout=30, what="the web view's reconnect")[0]
        self.assertEqual((second["ticketValid"], second["accepted"], second.get("lastEventId")), (True, True, "41"), second)
        self.assertEqual(second["eventTypes"], first["eventTypes"])


if __name__ == "__main__":
    unittest.main()
