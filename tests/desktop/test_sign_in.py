"""Signing in from the real program: the sign-in address goes to the system browser (recorded by
the opener in test mode), the user approves it on the reference service, the interface signs in,
keeps the session in the desktop keyring and is still signed in after a restart. When no browser
starts, the page shows the address to open by hand and the sign-in completes through it."""

import json
import os
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ROOT, Desktop, ReferenceService, pass_first_start, read_text, wait_for  # noqa: E402

NODE = os.path.join(ROOT, ".tools", "bin", "node")
APPROVE_IN_CHROMIUM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "approve_in_chromium.mjs")
LOCAL_PROFILE = "00000000-0000-4000-8000-000000000001"
PROFILE_TOKEN = f"service-session-token:{LOCAL_PROFILE}"
LOCAL_SERVICE_HEALTH = "http://127.0.0.1:5173/api/v1/health"

POINT_AT_SERVICE = """
localStorage.setItem('quorbital-service-profiles-v1', JSON.stringify({
  profiles: [{ id: arguments[0], name: 'Reference service', kind: 'local', endpoint: arguments[1] }],
  activeProfileId: arguments[0],
}));
location.reload();
"""

STORED_SESSION_KEYS = """
return Object.keys(localStorage).filter((key) => key.startsWith('quorbital-service-session-token'));
"""


def local_service_answers():
    try:
        with urllib.request.urlopen(LOCAL_SERVICE_HEALTH, timeout=1):
            return True
    except OSError:
        return False


class SignIn(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def start(self):
        driver = self.desktop.webdriver()
        wait_for(lambda: driver.execute("return !!document.querySelector('#__nuxt > *')"), what="the interface")
        return driver

    def wait_for_path(self, driver, path):
        return wait_for(lambda: driver.execute("return location.pathname") == path, timeout=60, what=path)

    def wait_for_start_page(self, driver):
        wait_for(lambda: driver.execute("return !!document.querySelector('main [data-testid=home-page]')"),
                 timeout=60, what="the signed-in start page")
        self.assertEqual(driver.execute("return location.pathname"), "/")
        self.assertEqual(driver.execute("return document.querySelector('[data-testid=app-version]')?.innerText"),
                         "v0.0.1-rc.83")

    def point_local_profile_at_service(self, driver):
        driver.execute(POINT_AT_SERVICE, LOCAL_PROFILE, self.api)

    def wait_for_service_on_sign_in_page(self, driver):
        wait_for(lambda: driver.execute(
            "const box = document.querySelector('[data-testid=sign-in-profile]');"
            "return !!box && box.innerText.includes(arguments[0])", self.api), what="the service on the sign-in page")

    def credential(self, driver, name):
        return driver.invoke("read_auth_credential", {"name": name})["value"]

    def session_answers(self, token):
        request = urllib.request.Request(f"{self.api}/auth/session", headers={"Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status == 200 and json.loads(response.read())["user"]["id"]

    def test_signs_in_through_the_system_browser_and_stays_signed_in_after_a_restart(self):
        driver = self.start()
        # A first start asks where to connect, then asks for a sign-in.
        pass_first_start(driver)
        self.wait_for_path(driver, "/auth/login")
        self.point_local_profile_at_service(driver)
        self.wait_for_service_on_sign_in_page(driver)
        driver.execute("document.querySelector('[data-testid=sign-in]').click()")

        opened = wait_for(lambda: os.path.exists(self.opened_urls) and read_text(self.opened_urls).splitlines(),
                          what="the sign-in address handed to the system browser")
        self.assertEqual(len(opened), 1, opened)
        self.assertTrue(opened[0].startswith(f"{self.service.endpoint}/sign-in/"), opened[0])
        self.assertEqual(os.stat(self.opened_urls).st_mode & 0o777, 0o600)
        approval = urllib.request.Request(opened[0], data=b"decision=approve", method="POST",
                                          headers={"Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(approval, timeout=10) as answer:
            self.assertIn("Signed in", answer.read().decode())

        self.wait_for_start_page(driver)
        self.assertIn("Reference service", driver.execute("return document.body.innerText"))
        token = self.credential(driver, PROFILE_TOKEN)
        self.assertEqual(self.session_answers(token), "user-demo")
        self.assertEqual(driver.execute(STORED_SESSION_KEYS), [])
        self.assertFalse(os.path.exists(os.path.join(self.desktop.data_dir(), "auth", "auth-credentials.json")))
        self.assertNotIn(token, self.desktop.log_text())
        driver.quit()

        restarted = self.start()
        self.wait_for_start_page(restarted)
        self.assertEqual(restarted.execute("return !!document.querySelector('[data-testid=sign-in]')"), False)

    def test_when_no_browser_starts_the_shown_address_completes_the_sign_in(self):
        # No handler for web addresses: the desktop's applications are looked up in an empty folder.
        del self.desktop.env["QUORBITAL_OPENED_URLS_FILE"]
        no_applications = os.path.join(self.desktop.dir, "no-applications")
        os.makedirs(no_applications)
        self.desktop.env["XDG_DATA_DIRS"] = no_applications
        self.desktop.env["GSETTINGS_SCHEMA_DIR"] = "/usr/share/glib-2.0/schemas"
        driver = self.start()
        pass_first_start(driver)
        self.wait_for_path(driver, "/auth/login")
        self.point_local_profile_at_service(driver)
        self.wait_for_service_on_sign_in_page(driver)
        driver.execute("document.querySelector('[data-testid=sign-in]').click()")

        shown = wait_for(lambda: driver.execute(
            "const box = document.querySelector('[data-testid=manual-sign-in]');"
            "return box && [box.innerText, document.querySelector('[data-testid=manual-sign-in-address]').innerText]"),
            what="the sign-in address shown on the page")
        text, address = shown
        self.assertIn("The browser could not be opened", text)
        self.assertIn("The address could not be opened", text)
        self.assertTrue(address.startswith(f"{self.service.endpoint}/sign-in/"), address)
        self.assertFalse(os.path.exists(self.opened_urls))
        driver.execute("document.querySelector('[data-testid=manual-sign-in-copy]').click()")
        wait_for(lambda: driver.execute(
            "return document.querySelector('[data-testid=manual-sign-in-copy]').innerText.trim()") == "Copied",
            what="the address to be copied")

        approved = subprocess.run([NODE, APPROVE_IN_CHROMIUM, address], capture_output=True, text=True, timeout=120)
        self.assertEqual(approved.returncode, 0, approved.stderr)
        self.assertEqual(approved.stdout.strip(), "Signed in")
        self.wait_for_start_page(driver)
        self.assertEqual(self.session_answers(self.credential(driver, PROFILE_TOKEN)), "user-demo")

    def test_the_token_of_an_earlier_version_moves_to_the_local_profile(self):
        if local_service_answers():
            self.skipTest("something already answers on the local service port")
        token = self.service.fixture("session", {"action": "issue"})["token"]
        legacy_file = os.path.join(self.desktop.data_dir(), "auth", "auth-credentials.json")
        os.makedirs(os.path.dirname(legacy_file), mode=0o700)
        with open(os.open(legacy_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            json.dump({"service-session-token": token}, file)

        driver = self.start()
        wait_for(lambda: not os.path.exists(legacy_file), what="the old credential to move")
        self.assertEqual(self.credential(driver, PROFILE_TOKEN), token)
        self.assertIsNone(self.credential(driver, "service-session-token"))

        self.point_local_profile_at_service(driver)
        self.wait_for_start_page(driver)
        self.assertEqual(self.session_answers(token), "user-demo")


if __name__ == "__main__":
    unittest.main(verbosity=2)
