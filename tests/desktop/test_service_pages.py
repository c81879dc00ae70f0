"""The first start's setup page installs the local service from a loopback release feed."""

import os
import shutil
import ssl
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
STATE = "document.querySelector('[data-testid=local-service-state]')?.textContent ?? ''"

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


def stop_local_service(env):
    """Removes the agent the test installed and waits until the port is free again."""
    subprocess.run([SUPERVISOR, "bootout", f"gui/{os.getuid()}/com.quorbital.service"], env=env, capture_output=True)
    wait_for(lambda: not healthy(), timeout=30, what="the local service to stop")


class ServicePages(unittest.TestCase):
    def setUp(self):
        if healthy():
            self.skipTest("something else already answers on the local service port")
        self.feed_dir = tempfile.mkdtemp(prefix="quorbital-feed-")
        self.addCleanup(shutil.rmtree, self.feed_dir, ignore_errors=True)
        self.serve_feed()

    def serve_feed(self, *version):
        """Serves the demo feed offering the reference service as the runtime, at `version` when given."""
        port_file = os.path.join(self.feed_dir, "feed", "port")
        if os.path.exists(port_file):
            os.remove(port_file)
        feed = subprocess.Popen([os.path.join(ROOT, "scripts", "demo-feed"), "--dir", self.feed_dir, *version],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, feed)
        wait_for(lambda: os.path.exists(port_file) and read_text(port_file).strip(), timeout=240, what="the demo feed")
        self.update_host = f"https://127.0.0.1:{read_text(port_file).strip()}"
        self.ca_file = os.path.join(self.feed_dir, "feed", "tls", "ca.pem")
        return feed

    def serve_wrong_digest(self):
        """Makes the feed's manifest name the offered runtime with one digest digit changed."""
        context = ssl.create_default_context(cafile=self.ca_file)
        with urllib.request.urlopen(f"{self.update_host}/control/wrong-digest", context=context, timeout=10) as answer:
            manifest = answer.read()
        self.manifest_file = os.path.join(self.feed_dir, "feed", "updates", "latest-runtime.json")
        os.makedirs(os.path.dirname(self.manifest_file), exist_ok=True)
        with open(self.manifest_file, "wb") as file:
            file.write(manifest)

    def program(self, desktop):
        desktop.env["QUORBITAL_UPDATE_HOST"] = self.update_host
        desktop.env["QUORBITAL_UPDATE_CA_FILE"] = self.ca_file
        return desktop.webdriver()

    def install_from_setup_page(self, driver):
        install = "[...document.querySelectorAll('[data-testid=local-service-panel] button')].find((b) => b.textContent.includes('Install local service'))"
        wait_for(lambda: driver.execute(f"return !!{install}"), timeout=60, what="the Install local service button")
        driver.execute(f"{install}.click()")
        wait_for(lambda: "Running" in driver.execute(f"return {STATE}"), timeout=240, what="the running local service")

    def test_the_updates_page_refuses_a_runtime_with_a_wrong_digest_then_updates_to_the_newer_one(self):
        with Desktop() as desktop:
            self.addCleanup(stop_local_service, desktop.env)
            driver = self.program(desktop)
            self.install_from_setup_page(driver)
            driver.quit()

            newer = self.serve_feed("--version", "0.0.2")
            self.serve_wrong_digest()
            driver = self.program(desktop)
            driver.execute("location.assign('/updates')")
            card = "document.querySelector('[data-testid=service-updates-local]')"
            text = f"return {card}?.textContent ?? ''"
            version = "return document.querySelector('[data-testid=local-service-version]')?.textContent.trim()"

            def press(label):
                driver.execute(f"[...{card}.querySelectorAll('button')].find((b) => b.textContent.includes(arguments[0])).click()", label)

            wait_for(lambda: "Version 0.0.2 is ready to install." in driver.execute(text), timeout=120,
                     what="the newer runtime offered")
            installed = driver.execute(version)
            press("Update local service")
            failure = wait_for(lambda: "Local service update problem" in driver.execute(text) and driver.execute(text),
                               timeout=240, what="the refused update")
            self.assertIn("SHA-256 checksum does not match the release manifest", failure)
            self.assertEqual(wait_for(lambda: driver.execute(version), what="the installed version"), installed)
            self.assertNotEqual(installed, "0.0.2")
            self.assertTrue(healthy(), "the installed runtime still answers")

            os.remove(self.manifest_file)
            press("Check for updates")
            wait_for(lambda: "Version 0.0.2 is ready to install." in driver.execute(text), timeout=120,
                     what="the newer runtime offered again")
            press("Update local service")
            wait_for(lambda: "The service is up to date." in driver.execute(text), timeout=240,
                     what="the local service up to date")
            self.assertNotIn("Local service update problem", driver.execute(text))
            self.assertEqual(driver.execute(version), "0.0.2")
            stop(newer)
            # Stopping removes the agent, and the supervisor with it.
            driver.invoke("service_stop")

    def test_first_start_installs_the_local_service_and_continues_to_sign_in(self):
        with Desktop() as desktop:
            self.addCleanup(stop_local_service, desktop.env)
            driver = self.program(desktop)
            install = "[...document.querySelectorAll('[data-testid=local-service-panel] button')].find((b) => b.textContent.includes('Install local service'))"
            wait_for(lambda: driver.execute(f"return !!{install}"), timeout=60, what="the Install local service button")
            driver.execute(RECORD_STEPS)
            driver.execute(f"{install}.click()")
            wait_for(lambda: "Running" in driver.execute(f"return {STATE}"), timeout=240, what="the running local service")

            steps = driver.execute("return window.__steps")
            texts = [step["text"] for step in steps]
            self.assertEqual(texts[0], "Preparing local service installation", steps)
            self.assertGreater(len(texts), 2, steps)
            self.assertTrue(any(step["determinate"] for step in steps), steps)
            line = driver.execute(f"return {STATE}")
            self.assertIn("Version ", line)
            self.assertIn("Starts at login", line)
            self.assertTrue(healthy(), "port 5173 answers")

            driver.execute("document.querySelector('[data-testid=continue-to-sign-in]').click()")
            wait_for(lambda: driver.execute("return location.pathname") == "/auth/login", what="the sign-in page")
            # Stopping removes the agent, and the supervisor with it.
            driver.invoke("service_stop")


if __name__ == "__main__":
    unittest.main(verbosity=2)
