"""Signing in to an MCP server in the real program: "Sign in" of a server that asks for it hands the
service's sign-in address to the system browser, never to the window."""

import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, read_text, wait_for  # noqa: E402
from test_workspace import LOCAL_PROFILE, WorkspaceShell  # noqa: E402


class McpSignIn(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def add_address_server(self, driver):
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        server = {"id": "docs", "name": "Docs", "transport": "http", "url": "https://docs.example.test/mcp", "enabled": True}
        request = urllib.request.Request(f"{self.api}/mcp/servers", data=json.dumps({"scope": "app", "server": server}).encode(),
                                         method="POST", headers={"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request, timeout=10):
            pass
        self.service.fixture("mcp-sign-in", {"id": "docs"})

    def test_sign_in_of_a_server_reaches_the_system_browser(self):
        driver = WorkspaceShell.signed_in(self)
        self.add_address_server(driver)
        driver.execute("location.assign('/settings/mcp')")
        detail = "[data-testid=mcp-server-detail]"
        wait_for(lambda: driver.execute(
            f"return [...document.querySelectorAll('{detail} button')].some((b) => b.textContent.trim() === 'Sign in')"),
            timeout=60, what="the server's Sign in button")
        driver.execute(f"[...document.querySelectorAll('{detail} button')].find((b) => b.textContent.trim() === 'Sign in').click()")
        expected = f"{self.service.endpoint}/sign-in/mcp/docs"
        opened = wait_for(lambda: expected in read_text(self.opened_urls).splitlines() and read_text(self.opened_urls).splitlines(),
                          what="the server's sign-in address handed to the system browser")
        self.assertEqual(opened[-1], expected)
        self.assertTrue(driver.execute("return location.href").startswith("quorbital://app/settings/mcp"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
