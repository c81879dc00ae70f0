"""A project's thread page in the real program: with a roadmap run started from the thread, the
window's first 1024 px offer Conversation and Run tabs; widened, the canvas opens by itself beside
the conversation on its Run view, a task's run opens in it, and a changed file of that run opens its
difference."""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_workspace import PROJECT, WorkspaceShell  # noqa: E402

THREAD = "thread-canvas"

CANVAS_RUN_SELECTED = """
const canvas = document.querySelector('[data-testid=thread-canvas]');
const tab = canvas && [...canvas.querySelectorAll('[role=tablist][aria-label="Canvas views"] [role=tab]')]
  .find((candidate) => candidate.textContent.trim() === 'Run');
return tab ? tab.getAttribute('aria-selected') : null;
"""

THREAD_VIEW_TABS = """
const tabs = document.querySelector('[role=tablist][aria-label="Thread view"]');
return tabs ? [...tabs.querySelectorAll('[role=tab]')].map((tab) => tab.textContent.trim()) : null;
"""

TASK_TITLES = "return [...document.querySelectorAll('[data-testid=thread-run-task]')].map((row) => row.textContent.trim())"

OPEN_TASK_RUN = """
document.querySelector('[data-testid=thread-run-panel] button[aria-label="Open the run of Build the card form"]').click();
"""

CHOOSE_RUN_VIEW = """
const tabs = document.querySelector('[data-testid=thread-task-run-view] [role=tablist][aria-label="Task run"]');
const tab = [...tabs.querySelectorAll('[role=tab]')].find((candidate) => candidate.textContent.trim() === arguments[0]);
// Tabs are chosen on the press of the primary button, as a user's click starts.
tab.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
tab.click();
return tab.getAttribute('aria-selected');
"""

OPEN_CHANGED_FILE = """
const row = [...document.querySelectorAll('[data-testid=run-changes] [data-testid=run-changed-file]')]
  .find((candidate) => candidate.textContent.includes(arguments[0]));
if (row) row.click();
return !!row;
"""

DIFF_LINES = "return [...document.querySelectorAll('[data-testid=unified-diff] [data-testid=diff-row]')].map((row) => row.textContent)"

RUN_VIEW_TABS = """
const tabs = document.querySelector('[data-testid=thread-task-run-view] [role=tablist][aria-label="Task run"]');
return tabs ? [...tabs.querySelectorAll('[role=tab]')].map((tab) => tab.textContent.trim()) : null;
"""


class ThreadCanvas(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def screenshot(self, driver, name):
        directory = os.environ.get("QUORBITAL_SCREENSHOT_DIR")
        if not directory:
            return
        os.makedirs(directory, exist_ok=True)
        image = driver._request("GET", f"/session/{driver.session}/screenshot")
        with open(os.path.join(directory, f"desktop-thread-canvas-{name}.png"), "wb") as shot:
            shot.write(base64.b64decode(image))

    def test_the_thread_pages_canvas_opens_on_run_and_shows_a_tasks_run(self):
        self.service.fixture("seed", {"threads": [{
            "id": THREAD, "projectId": PROJECT, "ownerId": "user-demo", "title": "Ship the checkout",
            "messages": [{"id": "m1", "role": "user", "content": "Run the checkout plan.", "timestamp": "2026-01-05T10:00:00.000Z"}]}]})
        self.service.fixture("runs", {
            "taskRuns": [{"id": "tr-card", "projectId": PROJECT, "taskId": "task-card", "sessionId": THREAD,
                          "status": "running", "state": "running", "taskTitle": "Build the card form"}],
            "roadmaps": [{"id": "rm-canvas", "projectId": PROJECT, "name": "Ship the checkout", "originSessionId": THREAD,
                          "status": "running", "state": "running", "taskCount": 2, "currentPosition": 0,
                          "currentTaskTitle": "Build the card form",
                          "taskScope": [{"taskId": "task-card", "title": "Build the card form", "childRunId": "tr-card"},
                                        {"taskId": "task-receipt", "title": "Send the receipt", "childRunId": None}]}],
        })
        self.service.fixture("run-changes", {
            "runId": "tr-card",
            "changes": {"available": True, "source": "final", "files": [{"path": "web/card-form.ts", "status": "modified", "byAgent": True}]},
            "diffs": {"web/card-form.ts": "diff --git a/web/card-form.ts b/web/card-form.ts\n--- a/web/card-form.ts\n+++ b/web/card-form.ts\n"
                                          "@@ -1,2 +1,2 @@\n export const form = {\n-  submit: false,\n+  submit: true,\n"},
        })
        driver = WorkspaceShell.signed_in(self)
        driver.execute("location.assign(arguments[0])", f"/projects/{PROJECT}/threads/{THREAD}")
        # The window opens 1024 px wide, where the thread offers Conversation and Run tabs instead of the canvas.
        wait_for(lambda: driver.execute(THREAD_VIEW_TABS) == ["Conversation", "Run"], timeout=60, what="the narrow thread's tabs")
        self.assertFalse(driver.execute("return !!document.querySelector('[data-testid=thread-canvas]')"))
        self.screenshot(driver, "narrow")

        # Widened, the canvas opens by itself on the run.
        driver._request("POST", f"/session/{driver.session}/window/rect", {"width": 1280, "height": 800})
        wait_for(lambda: driver.execute(CANVAS_RUN_SELECTED) == "true", timeout=30, what="the canvas on its Run view")
        wait_for(lambda: driver.execute(TASK_TITLES) == ["Build the card form", "Send the receipt"], what="the roadmap's tasks")
        self.assertTrue(driver.execute("return !!document.querySelector('[data-testid=research-dialog]')"))
        self.screenshot(driver, "run")

        driver.execute(OPEN_TASK_RUN)
        wait_for(lambda: driver.execute(RUN_VIEW_TABS) == ["Steps", "Checks", "Changes", "Timeline"], what="the task run's views")
        self.screenshot(driver, "task-run")

        wait_for(lambda: driver.execute(CHOOSE_RUN_VIEW, "Changes") == "true", what="the Changes view chosen")
        wait_for(lambda: driver.execute(OPEN_CHANGED_FILE, "web/card-form.ts"), what="the run's changed file")
        lines = wait_for(lambda: driver.execute(DIFF_LINES) or None, what="the changed file's difference")
        self.assertTrue(any("submit: true" in line for line in lines), lines)
        self.screenshot(driver, "diff")


if __name__ == "__main__":
    unittest.main(verbosity=2)
