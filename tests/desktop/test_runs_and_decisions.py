"""Runs and decisions in the real program: the decisions waiting on the signed-in service set the
tray's "What needs me?" count and answering one lowers it, and a task run's report is fetched with
the session and written through the native save dialog."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_workspace import LOCAL_PROFILE, PROJECT, ROOT, WorkspaceShell  # noqa: E402

SAVE_REPORT = """
window.qbRunReport.saveRunReport(arguments[0])
  .then((result) => done({ result }), (error) => done({ error: String(error) }));
"""

NEEDS_BUTTON = "return document.querySelector('[data-testid=needs-you-menu]')?.textContent.trim() ?? null"


def run_report_script():
    """The interface's own report download with the shell modules it uses, bundled for the page."""
    entry = "export { saveRunReport } from './app/utils/execution/run-report'"
    build = (
        "const esbuild = require('esbuild');"
        "const out = esbuild.buildSync({ stdin: { contents: process.argv[1], resolveDir: process.cwd(), loader: 'ts' },"
        " bundle: true, write: false, format: 'iife', globalName: 'qbRunReport', platform: 'browser' });"
        "process.stdout.write(out.outputFiles[0].text + '\\nwindow.qbRunReport = qbRunReport;');"
    )
    node = os.path.join(ROOT, ".tools", "bin", "node")
    return subprocess.run([node, "-e", build, entry], cwd=os.path.join(ROOT, "web"), check=True,
                          capture_output=True, text=True, timeout=120).stdout


def decision(decision_id, question, options):
    return {"id": decision_id, "projectId": PROJECT, "question": question, "options": [
        {"id": option, "label": label,
         "answer": {"path": f"/decisions/{decision_id}/answer", "method": "POST", "body": {"optionId": option}}}
        for option, label in options]}


class RunsAndDecisions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_report = run_report_script()

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def signed_in(self):
        return WorkspaceShell.signed_in(self)

    def tray_text(self, driver, item):
        return driver.invoke("plugin:test|tray_text", {"id": item})["value"]

    def test_the_tray_counts_the_waiting_decisions_and_answering_one_lowers_it(self):
        self.service.fixture("decisions", {"decisions": [
            decision("d-1", "Ship the release?", [("ship", "Ship it")]),
            decision("d-2", "Keep the old API?", [("keep", "Keep it")]),
        ]})
        driver = self.signed_in()
        wait_for(lambda: driver.execute(NEEDS_BUTTON) == "2 need you", timeout=30, what="the header's count")
        wait_for(lambda: self.tray_text(driver, "live-needs") == "What needs me? · 2", what="the tray's count")

        driver.execute("document.querySelector('[data-testid=needs-you-menu]').click()")
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=needs-you-panel]')"), what="the panel")
        driver.execute("[...document.querySelectorAll('[data-testid=needs-you-panel] button')]"
                       ".find((button) => button.textContent.trim() === 'Ship it').click()")
        wait_for(lambda: self.tray_text(driver, "live-needs") == "What needs me? · 1", what="the lowered count")
        answers = self.service.fixture_get("decision-answers")["answers"]
        self.assertEqual(answers, [{"decisionId": "d-1", "optionId": "ship"}])

    def test_a_run_report_saved_through_the_save_dialog_holds_the_served_bytes(self):
        report = "# Night run\n\nAll 12 checks passed — «готово».\n"
        self.service.fixture("runs", {"taskRuns": [{
            "id": "tr-1", "projectId": PROJECT, "taskId": "task-1", "sessionId": "thread-run", "reports": {"run": report},
        }]})
        self.service.fixture("report-filename", {"filename": "../../night-run.md"})
        target = os.path.join(self.desktop.dir, "saved", "night-run.md")
        os.makedirs(os.path.dirname(target))
        self.desktop.env["QUORBITAL_SAVE_DIALOG_ANSWER"] = target
        driver = self.signed_in()
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        driver.execute(self.run_report)
        answer = driver.execute_async(SAVE_REPORT, {
            "endpoint": self.api, "token": token, "basePath": f"/projects/{PROJECT}/tasks/task-1/task-execution/tr-1",
            "runId": "tr-1", "format": "md"})
        self.assertEqual(answer, {"result": "saved"})
        with open(target, "rb") as saved:
            self.assertEqual(saved.read(), report.encode("utf-8"))
        requests = [entry for entry in self.service.fixture_get("requests")["requests"] if entry["path"].endswith("/report")]
        self.assertEqual([(entry["status"], entry["session"] not in (None, "unknown")) for entry in requests], [(200, True)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
