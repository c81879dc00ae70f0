"""The about page before sign-in shows the application's own version and the local service's state."""

import os
import shutil
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PROGRAM, Desktop, pass_first_start, wait_for  # noqa: E402

STAND_IN = os.environ.get("QUORBITAL_STAND_IN_SERVICE",
                          os.path.join(os.path.dirname(PROGRAM), "tests", "service_manager", "qb_stand_in_service"))
SUPERVISOR = os.path.join(os.path.dirname(PROGRAM), "quorbital-agentd")
HEALTH = "http://127.0.0.1:5173/api/v1/health"


def healthy():
    try:
        with urllib.request.urlopen(HEALTH, timeout=1) as response:
            return response.status == 200
    except OSError:
        return False


def row(driver, name):
    return driver.execute(f"return document.querySelector('[data-testid=about-{name}] dd')?.textContent.trim() ?? ''")


class AboutPage(unittest.TestCase):
    def test_about_shows_the_version_and_a_running_local_service_that_starts_at_login(self):
        if healthy():
            self.skipTest("something else already answers on the local service port")
        with Desktop() as desktop:
            # Registered on the desktop, so it runs while the test's home, which the agent lives in, still exists.
            desktop.callback(subprocess.run, [SUPERVISOR, "bootout", f"gui/{os.getuid()}/com.quorbital.service"],
                             env=desktop.env, capture_output=True)
            versions = os.path.join(desktop.data_dir(), "service-runtime", "versions", "1.0.0")
            os.makedirs(versions)
            shutil.copy(STAND_IN, os.path.join(versions, "quorbital"))
            with open(os.path.join(desktop.data_dir(), "service-runtime", "current"), "w") as pointer:
                pointer.write("1.0.0")

            driver = desktop.webdriver()
            pass_first_start(driver)
            started = driver.invoke("service_start")["value"]
            self.assertEqual((started["running"], started["enabled"]), (True, True))

            driver.execute("location.assign('/about')")
            expected = "Running · API responding · Desktop service running · Starts at login"
            wait_for(lambda: row(driver, "serviceStatus") == expected, timeout=30, what="the running local service on the about page")
            self.assertEqual(row(driver, "installedVersion"), "0.0.1-rc.83")
            self.assertEqual(row(driver, "databaseStatus"), "Sign in to check")
            self.assertEqual(driver.execute("return document.querySelector('a[href=\"/auth/login\"]')?.textContent.trim() ?? ''"), "Back")

            # Stopping removes the agent, and the supervisor with it.
            stopped = driver.invoke("service_stop")["value"]
            self.assertEqual(stopped["running"], False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
