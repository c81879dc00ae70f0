"""The first start's setup page installs the local service from a loopback release feed."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PROGRAM, Desktop, read_text, stop, wait_for  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPERVISOR = os.path.join(os.path.dirname(PROGRAM), "quorbital-agentd")
HEALTH = "http://127.0.0.1:5173/api/v1/health"

# Collects every text the install step line shows, in order, and whether a bar had a value then.
RECORD_STEPS = """
window.__steps = [];
new MutationObserver(() => {
  const step = document.querySelector('[data-testid=local-install-step]');
  if (!step) return;
  const text = step.textContent.trim();
  const bar = document.querySelector('[data-testid=local-service-panel] [role=progressbar]');
  const last = window.__steps[window.__steps.length - 1];
  const entry = { text, determinate: !!bar && bar.hasAttribute('aria-valuenow') };
  if (!last || last.text !== entry.text || last.determinate !== entry.determinate) window.__steps.push(entry);
}).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
"""


def healthy():
    try:
        with urllib.request.urlopen(HEALTH, timeout=1) as response:
            return response.status == 200
    except OSError:
        return False


class ServicePages(unittest.TestCase):
    def setUp(self):
        if healthy():
            self.skipTest("something else already answers on the local service port")
        self.feed_dir = tempfile.mkdtemp(prefix="quorbital-feed-")
        self.addCleanup(shutil.rmtree, self.feed_dir, ignore_errors=True)
        self.feed = subprocess.Popen([os.path.join(ROOT, "scripts", "demo-feed"), "--dir", self.feed_dir],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, self.feed)
        port_file = os.path.join(self.feed_dir, "feed", "port")
        wait_for(lambda: os.path.exists(port_file) and read_text(port_file).strip(), timeout=240, what="the demo feed")
        self.update_host = f"https://127.0.0.1:{read_text(port_file).strip()}"
        self.ca_file = os.path.join(self.feed_dir, "feed", "tls", "ca.pem")

    def test_first_start_installs_the_local_service_and_continues_to_sign_in(self):
        with Desktop() as desktop:
            desktop.env["QUORBITAL_UPDATE_HOST"] = self.update_host
            desktop.env["QUORBITAL_UPDATE_CA_FILE"] = self.ca_file
            self.addCleanup(subprocess.run, [SUPERVISOR, "bootout", f"gui/{os.getuid()}/com.quorbital.service"],
                            env=desktop.env, capture_output=True)
            driver = desktop.webdriver()
            install = "[...document.querySelectorAll('[data-testid=local-service-panel] button')].find((b) => b.textContent.includes('Install local service'))"
            wait_for(lambda: driver.execute(f"return !!{install}"), timeout=60, what="the Install local service button")
            driver.execute(RECORD_STEPS)
            driver.execute(f"{install}.click()")
            state = "document.querySelector('[data-testid=local-service-state]')?.textContent ?? ''"
            wait_for(lambda: "Running" in driver.execute(f"return {state}"), timeout=240, what="the running local service")

            steps = driver.execute("return window.__steps")
            texts = [step["text"] for step in steps]
            self.assertEqual(texts[0], "Preparing local service installation", steps)
            self.assertGreater(len(texts), 2, steps)
            self.assertTrue(any(step["determinate"] for step in steps), steps)
            line = driver.execute(f"return {state}")
            self.assertIn("Version ", line)
            self.assertIn("Starts at login", line)
            self.assertTrue(healthy(), "port 5173 answers")

            driver.execute("document.querySelector('[data-testid=continue-to-sign-in]').click()")
            wait_for(lambda: driver.execute("return location.pathname") == "/auth/login", what="the sign-in page")


if __name__ == "__main__":
    unittest.main(verbosity=2)
