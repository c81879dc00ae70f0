"""A project's backup in the real program: a backup saved through the native save dialog is a
valid archive with its manifest, and a backup holding a 64 MiB workspace file is downloaded and
uploaded again as a restore, both through the shell's HTTP module, and the restored project's
folder holds the same bytes."""

import hashlib
import json
import os
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_workspace import LOCAL_PROFILE, PROJECT, ROOT, WorkspaceShell  # noqa: E402

LARGE_FILE = "large.bin"
LARGE_BYTES = 64 * 1024 * 1024

# Started in the page and read back by polling: the transfer may outlast a script's time limit.
BACK_UP_AND_RESTORE = """
const [endpoint, token, projectId] = arguments;
const current = () => ({ profileId: 'desktop', endpoint, token });
window.qbRestored = null;
(async () => {
  const backup = await window.qbActiveBase.activeBaseFetch(current,
    `/projects/${projectId}/backup?format=tar.gz&includeWorkspaceFiles=true&preset=project`);
  if (!backup.ok) throw new Error(`backup answered ${backup.status}`);
  const archive = await backup.blob();
  const form = new FormData();
  form.append('archive', new File([archive], 'demo.tar.gz'), 'demo.tar.gz');
  const restore = await window.qbActiveBase.activeBaseFetch(current, '/projects/backup/restore', { method: 'POST', body: form });
  const answer = await restore.json();
  return { status: restore.status, archiveBytes: archive.size, id: answer.id ?? null, error: answer.error ?? null };
})().then((result) => { window.qbRestored = { result }; }, (error) => { window.qbRestored = { error: String(error) }; });
"""


SAVE_BACKUP = """
const [endpoint, token, projectId] = arguments;
const current = () => ({ profileId: 'desktop', endpoint, token });
window.qbActiveBase.activeBaseFetch(current, `/projects/${projectId}/backup?format=zip&includeWorkspaceFiles=false&preset=history`)
  .then((response) => response.blob())
  .then((archive) => window.qbActiveBase.saveFile(archive, 'personal_demo_project.zip'))
  .then((result) => done({ result }), (error) => done({ error: String(error) }));
"""


def active_base_script():
    """The interface's own requests to the active service and its file saving, with the shell
    modules they use, bundled for the page."""
    entry = ("export { activeBaseFetch } from './app/utils/active-base-request'\n"
             "export { saveFile } from './app/utils/save-file'")
    build = (
        "const esbuild = require('esbuild');"
        "const out = esbuild.buildSync({ stdin: { contents: process.argv[1], resolveDir: process.cwd(), loader: 'ts' },"
        " bundle: true, write: false, format: 'iife', globalName: 'qbActiveBase', platform: 'browser' });"
        "process.stdout.write(out.outputFiles[0].text + '\\nwindow.qbActiveBase = qbActiveBase;');"
    )
    node = os.path.join(ROOT, ".tools", "bin", "node")
    return subprocess.run([node, "-e", build, entry], cwd=os.path.join(ROOT, "web"), check=True,
                          capture_output=True, text=True, timeout=120).stdout


def digest_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(1024 * 1024), b""):
            digest.update(block)
    return digest.hexdigest()


def copies_of(folder, name):
    return sorted(os.path.join(parent, name) for parent, _dirs, files in os.walk(folder) if name in files)


class ProjectBackup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.active_base = active_base_script()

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

    def test_a_backup_saved_through_the_save_dialog_is_a_valid_archive_with_its_manifest(self):
        target = os.path.join(self.desktop.dir, "saved", "personal_demo_project.zip")
        os.makedirs(os.path.dirname(target))
        self.desktop.env["QUORBITAL_SAVE_DIALOG_ANSWER"] = target
        driver = self.signed_in()
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        driver.execute(self.active_base)
        self.assertEqual(driver.execute_async(SAVE_BACKUP, self.api, token, PROJECT), {"result": "saved"})
        with zipfile.ZipFile(target) as archive:
            self.assertIsNone(archive.testzip())
            self.assertLessEqual({"manifest.json", "project.json", "notes.json", "threads.json", "runs.json"},
                                 set(archive.namelist()))
            manifest = json.loads(archive.read("manifest.json"))
            project = json.loads(archive.read("project.json"))
        self.assertEqual((manifest["version"], manifest["preset"], manifest["includesFiles"]), (1, "history", False))
        self.assertEqual(project["id"], PROJECT)

    def test_a_backup_with_a_large_file_restores_through_the_shells_http_module(self):
        folder = os.path.join(self.service.workspace_dir, "personal-demo-project")
        os.makedirs(folder, exist_ok=True)
        original = os.path.join(folder, LARGE_FILE)
        with open(original, "wb") as out:
            out.write(os.urandom(LARGE_BYTES))
        driver = self.signed_in()
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        driver.execute(self.active_base)
        driver.execute(BACK_UP_AND_RESTORE, self.api, token, PROJECT)
        outcome = wait_for(lambda: driver.execute("return window.qbRestored"), timeout=240, interval=0.5,
                           what="the backup and its restore")
        self.assertNotIn("error", outcome, outcome)
        result = outcome["result"]
        self.assertEqual((result["status"], result["error"]), (201, None), result)
        self.assertGreater(result["archiveBytes"], LARGE_BYTES)
        self.assertTrue(result["id"])
        copies = copies_of(self.service.workspace_dir, LARGE_FILE)
        self.assertEqual(len(copies), 2, copies)
        self.assertEqual({digest_of(path) for path in copies}, {digest_of(original)})
        uploads = [entry for entry in self.service.fixture_get("requests")["requests"]
                   if entry["path"] == "/api/v1/projects/backup/restore"]
        self.assertEqual([entry["status"] for entry in uploads], [201])


if __name__ == "__main__":
    unittest.main(verbosity=2)
