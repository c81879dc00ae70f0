"""The local service started and stopped from the main window, outliving the program."""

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


def wait_for_settled_interface(driver):
    """The interface re-selects the local profile (starting an installed service) before it shows
    the sign-in page; commands sent after that are not raced by it."""
    pass_first_start(driver)


class LocalService(unittest.TestCase):
    def test_start_from_the_window_outlives_the_program_and_stop_removes_the_agent(self):
        if healthy():
            self.skipTest("something else already answers on the local service port")
        with Desktop() as desktop:
            self.addCleanup(subprocess.run, [SUPERVISOR, "bootout", f"gui/{os.getuid()}/com.quorbital.service"],
                            env=desktop.env, capture_output=True)
            versions = os.path.join(desktop.data_dir(), "service-runtime", "versions", "1.0.0")
            os.makedirs(versions)
            shutil.copy(STAND_IN, os.path.join(versions, "quorbital"))
            with open(os.path.join(desktop.data_dir(), "service-runtime", "current"), "w") as pointer:
                pointer.write("1.0.0")
            agent_file = os.path.join(desktop.env["XDG_CONFIG_HOME"], "quorbital", "LaunchAgents",
                                      "com.quorbital.service.plist")

            driver = desktop.webdriver()
            wait_for_settled_interface(driver)
            started = driver.invoke("service_start")["value"]
            self.assertEqual((started["installed"], started["running"], started["apiResponding"], started["enabled"]),
                             (True, True, True, True))
            self.assertTrue(os.path.exists(agent_file))
            driver.quit()

            self.assertTrue(healthy(), "the service stopped with the program")
            driver = desktop.webdriver()
            wait_for_settled_interface(driver)
            stopped = driver.invoke("service_stop")["value"]
            self.assertEqual((stopped["running"], stopped["enabled"]), (False, False))
            self.assertFalse(os.path.exists(agent_file))
            wait_for(lambda: not healthy(), what="the service to stop")


if __name__ == "__main__":
    unittest.main(verbosity=2)
