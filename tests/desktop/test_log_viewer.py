"""The logs page of the real program pages through a large interface day log from its latest page."""

import datetime
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, pass_first_start, read_text, wait_for  # noqa: E402

LOCAL_PROFILE = "00000000-0000-4000-8000-000000000001"
LOG_BYTES = 50 * 1024 * 1024

POINT_AT_SERVICE = """
localStorage.setItem('quorbital-service-profiles-v1', JSON.stringify({
  profiles: [{ id: arguments[0], name: 'Reference service', kind: 'local', endpoint: arguments[1] }],
  activeProfileId: arguments[0],
}));
localStorage.setItem('quorbital.logs.filters.v1', JSON.stringify({
  search: '', filters: { join: 'and', conditions: [{ field: 'level', mode: 'include', match: 'is', values: arguments[2] }] },
}));
location.reload();
"""

SUMMARY = "return document.querySelector('[data-testid=logs-page-summary]')?.textContent ?? ''"
ROW_NUMBERS = "return [...document.querySelectorAll('[data-testid=log-record-number]')].map((cell) => Number(cell.textContent))"
SHOWN_COUNT = "return document.querySelector('[data-testid=log-records-count]')?.textContent ?? ''"


def write_day_log(folder):
    """About 50 MB of records for today, every tenth an error; answers the number of lines."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    today = datetime.date.today()
    path = os.path.join(folder, f"ui-{today.day:02}{today.month:02}{today.year:04}.log")
    padding = "x" * 60
    lines = 0
    with open(path, "w", encoding="utf-8") as log:
        written = 0
        while written < LOG_BYTES:
            level = 50 if lines % 10 == 0 else 30
            line = json.dumps({"level": level, "time": 1_800_000_000_000 + lines, "msg": f"line {lines + 1} {padding}"}) + "\n"
            log.write(line)
            written += len(line)
            lines += 1
    os.chmod(path, 0o600)
    return lines


class LogViewer(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def signed_in(self, error_only):
        driver = self.desktop.webdriver()
        pass_first_start(driver)
        api = f"{self.service.endpoint}/api/v1"
        driver.execute(POINT_AT_SERVICE, LOCAL_PROFILE, api, ["50"] if error_only else [])
        wait_for(lambda: driver.execute(
            "const box = document.querySelector('[data-testid=sign-in-profile]');"
            "return !!box && box.innerText.includes(arguments[0])", api), what="the service on the sign-in page")
        driver.execute("document.querySelector('[data-testid=sign-in]').click()")
        opened = wait_for(lambda: os.path.exists(self.opened_urls) and read_text(self.opened_urls).splitlines(),
                          what="the sign-in address handed to the system browser")
        approval = urllib.request.Request(opened[0], data=b"decision=approve", method="POST",
                                          headers={"Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(approval, timeout=10):
            pass
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=status-bar]')"),
                 timeout=60, what="the signed-in workspace")
        return driver

    def press(self, *keys):
        env = self.desktop.env
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorbital$"],
                               env=env, check=True, capture_output=True, text=True, timeout=20)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True, capture_output=True, timeout=20)
        for key in keys:
            subprocess.run(["xdotool", "key", key], env=env, check=True, timeout=20)

    def open_ui_logs(self, driver):
        driver.execute("location.assign('/logs')")
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=logs-page] [role=combobox]')"),
                 timeout=60, what="the logs page")
        driver.execute("document.querySelector('[data-testid=logs-page] [role=combobox]').focus()")
        self.press("Down")
        wait_for(lambda: driver.execute("return !!document.querySelector('[role=option]')"), what="the source list")
        self.press("Down", "Return")
        wait_for(lambda: "UI logs" in driver.execute(
            "return document.querySelector('[data-testid=logs-page] [role=combobox]').textContent"), what="the UI source")
        return wait_for(lambda: re.search(r"Page (\d+) of (\d+) · Records (\d+)–(\d+) / (\d+)", driver.execute(SUMMARY)),
                        timeout=60, what="a page of the UI log")

    def test_a_large_day_log_opens_on_its_latest_page_numbered_to_its_last_line(self):
        lines = write_day_log(os.path.join(self.desktop.data_dir(), "logs"))
        driver = self.signed_in(error_only=False)
        summary = self.open_ui_logs(driver)
        page, pages, first, last, total = (int(value) for value in summary.groups())
        self.assertEqual(page, pages, summary.group(0))
        self.assertGreaterEqual(total, lines)
        self.assertEqual(last, total)
        numbers = driver.execute(ROW_NUMBERS)
        self.assertEqual((numbers[0], numbers[-1]), (first, total))

    def test_an_error_condition_narrows_the_page_in_the_table(self):
        write_day_log(os.path.join(self.desktop.data_dir(), "logs"))
        driver = self.signed_in(error_only=True)
        self.open_ui_logs(driver)
        shown = re.match(r"(\d+) of (\d+) records", wait_for(lambda: driver.execute(SHOWN_COUNT), what="the count").strip())
        self.assertIsNotNone(shown)
        self.assertLess(int(shown.group(1)), int(shown.group(2)))
        levels = driver.execute(
            "return [...document.querySelectorAll('[data-testid=log-record-row] td:nth-child(2)')].map((cell) => cell.textContent.trim())")
        self.assertTrue(levels and all(level == "Error" for level in levels), levels)


if __name__ == "__main__":
    unittest.main(verbosity=2)
