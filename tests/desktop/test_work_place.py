"""The Work place in the real program: a seeded run's piece of work opened in the Work place, and
"Pause" on it sent to the run it belongs to through the program's native HTTP module, with the
signed-in session, after which the run offers "Resume"."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
import test_workspace  # noqa: E402
from test_workspace import PROJECT  # noqa: E402

DETAIL_HEADING = "return document.querySelector('[data-testid=work-detail] h2')?.textContent.trim() ?? null"
PRESS_IN_DETAIL = """
const button = [...document.querySelectorAll('[data-testid=work-detail] button')].find((candidate) => candidate.textContent.trim() === arguments[0]);
if (!button) return false;
button.click();
return true;
"""
HAS_BUTTON = "return [...document.querySelectorAll('[data-testid=work-detail] button')].some((candidate) => candidate.textContent.trim() === arguments[0])"


def iso_minutes_ago(minutes):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - minutes * 60))


class WorkPlaceDesktop(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def commands(self):
        return [entry for entry in self.service.fixture_get("requests")["requests"]
                if entry["method"] == "POST" and entry["path"].endswith("/commands")]

    def test_pause_on_a_piece_of_work_pauses_the_run_it_belongs_to(self):
        self.service.fixture("jobs", {"projectId": PROJECT, "jobs": [
            {"id": "job_run_desk", "kind": "run", "state": "running", "title": "Write the guide",
             "startedAt": iso_minutes_ago(20), "updatedAt": iso_minutes_ago(1)},
            {"id": "do-desk", "parentId": "job_run_desk", "kind": "do", "state": "running", "title": "Draft the first page",
             "intent": {"id": "todo-desk", "kind": "todo"}, "startedAt": iso_minutes_ago(10), "updatedAt": iso_minutes_ago(1)},
        ]})
        driver = test_workspace.WorkspaceShell.signed_in(self)
        driver.execute("location.assign(arguments[0])", f"/v2/projects/{PROJECT}/work?job=do-desk")
        wait_for(lambda: (driver.execute(DETAIL_HEADING) or "").endswith("Draft the first page"), timeout=60, what="the piece of work")
        wait_for(lambda: driver.execute(PRESS_IN_DETAIL, "Pause"), what="the Pause button")
        sent = wait_for(self.commands, what="the command at the service")
        self.assertEqual([(entry["path"].split("/")[-2], entry["body"]["verb"]) for entry in sent], [("job_run_desk", "pause")])
        self.assertIsNotNone(sent[0]["session"])
        wait_for(lambda: driver.execute(HAS_BUTTON, "Resume"), what="Resume on the paused run")


if __name__ == "__main__":
    unittest.main()
