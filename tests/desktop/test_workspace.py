"""The workspace shell in the real program: the Thread Panel shortcut pressed on the X display
toggles the project rail, the interface's file saving writes through the native save dialog, a
thread shows a pasted image's thumbnail and hands its links to the system browser, and a thread
opened from the conversation list shows its composer once and keeps it."""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, read_text, wait_for  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LOCAL_PROFILE = "00000000-0000-4000-8000-000000000001"
PROJECT = "project-demo-personal"
THREAD = "thread-desktop"
GUIDE = "https://example.com/guide"

POINT_AT_SERVICE = """
localStorage.setItem('quorbital-service-profiles-v1', JSON.stringify({
  profiles: [{ id: arguments[0], name: 'Reference service', kind: 'local', endpoint: arguments[1] }],
  activeProfileId: arguments[0],
}));
location.reload();
"""

SETUP_OR_SIGN_IN = "return !!document.querySelector('[data-testid=continue-to-sign-in], [data-testid=sign-in]')"

PANEL_SHOWN = "return !!document.querySelector('[data-testid=conversations-panel]')"

SAVE_FILE = """
window.qbSaveFile.saveFile(new Uint8Array(arguments[0]), arguments[1])
  .then((result) => done({ result }), (error) => done({ error: String(error) }));
"""

PASTE_IMAGE = """
const canvas = document.createElement('canvas');
canvas.width = 320;
canvas.height = 200;
const context = canvas.getContext('2d');
context.fillStyle = '#0f766e';
context.fillRect(0, 0, 320, 200);
canvas.toBlob((blob) => {
  try {
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'sketch.png', { type: 'image/png' }));
    const paste = new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
    document.querySelector(arguments[0]).dispatchEvent(paste);
    done(true);
  } catch (error) {
    done(String(error));
  }
}, 'image/png');
"""

COMPOSER = "[data-testid=composer-input] textarea, textarea[data-testid=composer-input]"

COMPOSER_SHOWN = f"return !!document.querySelector('{COMPOSER}')"

# Every change of whether a composer is in the page, with its time, from now on.
RECORD_COMPOSER = """
const has = () => !!document.querySelector(arguments[0]);
const started = performance.now();
window.__composerChanges = [];
let shown = has();
new MutationObserver(() => {
  if (has() === shown) return;
  shown = !shown;
  window.__composerChanges.push({ at: Math.round(performance.now() - started), shown });
}).observe(document.documentElement, { childList: true, subtree: true });
return shown;
"""

OPEN_CONVERSATION = """
const link = [...document.querySelectorAll('[data-testid=conversation-row] a')].find((a) => a.innerText.includes(arguments[0]));
link.click();
"""

THUMBNAIL_SHOWN = """
const image = document.querySelector('[data-testid=composer-image] img');
return !!image && image.complete && image.naturalWidth > 0;
"""


def save_file_script():
    """The interface's own saveFile with the shell modules it uses, bundled for the page."""
    entry = "export { saveFile } from './app/utils/save-file'"
    build = (
        "const esbuild = require('esbuild');"
        "const out = esbuild.buildSync({ stdin: { contents: process.argv[1], resolveDir: process.cwd(), loader: 'ts' },"
        " bundle: true, write: false, format: 'iife', globalName: 'qbSaveFile', target: 'es2022' });"
        "process.stdout.write(out.outputFiles[0].text + '\\nwindow.qbSaveFile = qbSaveFile;');"
    )
    node = os.path.join(ROOT, ".tools", "bin", "node")
    return subprocess.run([node, "-e", build, entry], cwd=os.path.join(ROOT, "web"), check=True,
                          capture_output=True, text=True, timeout=120).stdout


class WorkspaceShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.save_file = save_file_script()

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def signed_in(self):
        """The program signed in to the reference service as a user would, through the system browser."""
        driver = self.desktop.webdriver()
        # A first start asks where to connect; continuing shows the sign-in page, then pointed at the service.
        wait_for(lambda: driver.execute(SETUP_OR_SIGN_IN), timeout=60, what="the setup or sign-in page")
        driver.execute("document.querySelector('[data-testid=continue-to-sign-in]')?.click()")
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=sign-in]')"), what="the sign-in page")
        driver.execute(POINT_AT_SERVICE, LOCAL_PROFILE, self.api)
        wait_for(lambda: driver.execute(
            "const box = document.querySelector('[data-testid=sign-in-profile]');"
            "return !!box && box.innerText.includes(arguments[0])", self.api), what="the service on the sign-in page")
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

    def use_a_default_model(self, driver):
        """The application answers with a model, so a thread offers its composer."""
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        body = json.dumps([{"key": "FALLBACK", "value": {"provider": "openai", "model": "gpt-demo"}}]).encode()
        request = urllib.request.Request(f"{self.api}/config", data=body, method="POST",
                                         headers={"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request, timeout=10):
            pass

    def use_a_project_model(self, driver):
        """The project names its own model; the application has no settings at all."""
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        body = json.dumps([{"key": "main_model", "value": {"provider": "openai", "model": "gpt-demo"}}]).encode()
        request = urllib.request.Request(f"{self.api}/projects/{PROJECT}/config", data=body, method="POST",
                                         headers={"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request, timeout=10):
            pass

    def press(self, keys):
        env = self.desktop.env
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorbital$"],
                               env=env, check=True, capture_output=True, text=True, timeout=20)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True, capture_output=True, timeout=20)
        subprocess.run(["xdotool", "key", keys], env=env, check=True, timeout=20)

    def test_the_thread_panel_shortcut_toggles_the_rail(self):
        driver = self.signed_in()
        driver.execute("location.assign(arguments[0])", f"/v2/projects/{PROJECT}/ideas")
        wait_for(lambda: driver.execute(PANEL_SHOWN), timeout=60, what="the conversations panel")
        driver.execute("window.__keysSeen = 0; document.addEventListener('keydown', (event) => {"
                       " if (event.key.toLowerCase() === 'b') window.__keysSeen++; })")
        self.press("ctrl+b")
        wait_for(lambda: not driver.execute(PANEL_SHOWN), what="the rail to close")
        self.press("ctrl+b")
        wait_for(lambda: driver.execute(PANEL_SHOWN), what="the rail to open again")
        # The menu takes the shortcut; the page's own browser shortcut never sees it.
        self.assertEqual(driver.execute("return window.__keysSeen"), 0)

    def test_a_thread_shows_a_pasted_thumbnail_and_opens_its_links_in_the_system_browser(self):
        driver = self.signed_in()
        self.use_a_default_model(driver)
        message = {"id": "m1", "role": "assistant", "content": f"Read [the guide]({GUIDE}) first.",
                   "timestamp": "2026-01-05T10:00:00.000Z"}
        self.service.fixture("seed", {"threads": [{"id": THREAD, "projectId": PROJECT, "ownerId": "user-demo",
                                                    "title": "Desktop thread", "messages": [message]}]})
        thread_path = f"/projects/{PROJECT}/threads/{THREAD}"
        driver.execute("location.assign(arguments[0])", thread_path)
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-message-id=m1] a[href]')"),
                 timeout=60, what="the message's link")
        wait_for(lambda: driver.execute(COMPOSER_SHOWN), what="the thread's composer")

        self.assertEqual(driver.execute_async(PASTE_IMAGE, COMPOSER), True)
        wait_for(lambda: driver.execute(THUMBNAIL_SHOWN), what="the pasted image's thumbnail")

        driver.execute("document.querySelector('[data-message-id=m1] a[href]').click()")
        wait_for(lambda: GUIDE in read_text(self.opened_urls).splitlines(), what="the link handed to the system browser")
        self.assertEqual(driver.execute("return location.pathname"), thread_path)
        self.assertFalse(driver.url().startswith(GUIDE))

    def test_a_thread_opened_from_the_list_shows_its_composer_for_the_project_model_and_keeps_it(self):
        driver = self.signed_in()
        self.use_a_project_model(driver)
        messages = [{"id": f"m{index}", "role": "assistant" if index % 2 else "user", "content": f"Note {index} with **bold** text",
                     "timestamp": f"2026-01-05T10:{index:02d}:00.000Z"} for index in range(30)]
        self.service.fixture("seed", {"threads": [{"id": THREAD, "projectId": PROJECT, "ownerId": "user-demo",
                                                    "title": "Desktop thread", "messages": messages}]})
        driver.execute("location.assign(arguments[0])", f"/projects/{PROJECT}")
        wait_for(lambda: driver.execute("return location.pathname.endsWith('/ideas') && !!document.querySelector('[data-testid=workspace-rail]')"),
                 timeout=60, what="the project's pages")
        if not driver.execute(PANEL_SHOWN):
            driver.execute("document.querySelector('[data-testid=rail-conversations]').click()")
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=conversation-row] a')"), what="the conversation list")
        self.assertFalse(driver.execute(RECORD_COMPOSER, COMPOSER))

        driver.execute(OPEN_CONVERSATION, "Desktop thread")
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-message-id=m29]')"), timeout=30, what="the thread's newest message")
        wait_for(lambda: driver.execute(COMPOSER_SHOWN), what="the thread's composer")
        # Long enough for every read the thread and the status bar start on opening to come back.
        time.sleep(2)
        self.assertEqual([change["shown"] for change in driver.execute("return window.__composerChanges")], [True])

    def saved_with_answer(self, answer, name, data):
        self.desktop.env["QUORBITAL_SAVE_DIALOG_ANSWER"] = answer
        driver = self.desktop.webdriver()
        wait_for(lambda: driver.execute("return !!window.__QUORBITAL__ && document.readyState === 'complete'"),
                 what="the interface")
        driver.execute(self.save_file)
        return driver.execute_async(SAVE_FILE, list(data), name)

    def test_save_file_of_a_tar_gz_writes_the_answered_path(self):
        target = os.path.join(self.desktop.dir, "saved", "backup.tar.gz")
        os.makedirs(os.path.dirname(target))
        data = bytes(range(256)) * 1200
        self.assertEqual(self.saved_with_answer(target, "../../.config/autostart/project.tar.gz", data), {"result": "saved"})
        with open(target, "rb") as saved:
            self.assertEqual(saved.read(), data)

    def test_save_file_is_cancelled_by_an_empty_answer(self):
        self.assertEqual(self.saved_with_answer("", "project.tar.gz", b"x"), {"result": "cancelled"})
        self.assertEqual(os.listdir(self.desktop.dir).count("project.tar.gz"), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
