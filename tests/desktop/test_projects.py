"""Creating a project in the real program: the quick dialog on Home, on a folder of the service's
workspace, through the program's own requests to the service; the project opens on its ideas with
the getting-started guide beside it and a git repository in its folder."""

import base64
import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_workspace import LOCAL_PROFILE, WorkspaceShell  # noqa: E402

# Types into a field as a user would: the value, then the input event the interface listens to.
TYPE_INTO = (
    "const field = document.querySelector(arguments[0]);"
    "field.focus(); field.value = arguments[1]; field.dispatchEvent(new Event('input', { bubbles: true }));"
)
CLICK_TEXT = (
    "const match = [...document.querySelectorAll('label')].find((label) => label.textContent.trim() === arguments[0]);"
    "match?.click(); return !!match;"
)


class ProjectCreation(unittest.TestCase):
    signed_in = WorkspaceShell.signed_in

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def screenshot(self, driver, name):
        folder = os.environ.get("QUORBITAL_SCREENSHOTS")
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        picture = driver._request("GET", f"/session/{driver.session}/screenshot")
        with open(os.path.join(folder, f"{name}.png"), "wb") as out:
            out.write(base64.b64decode(picture))

    def test_create_a_project_in_the_quick_dialog(self):
        folder = os.path.join(self.service.workspace_dir, "lander-code")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "main.c"), "w") as code:
            code.write("int main(void) { return 0; }\n")
        driver = self.signed_in()
        # A mark on the page before leaving it tells the new page from the one it replaces.
        driver.execute("window.qbLeaving = true; location.assign('/')")
        wait_for(lambda: driver.execute(
            "return !window.qbLeaving && !!document.querySelector('[data-testid=home-new-project]')"), timeout=60,
            what="Home's New project button")
        driver.execute("document.querySelector('[data-testid=home-new-project]').click()")
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=new-project-name]')"),
                 what="the quick dialog")
        driver.execute(TYPE_INTO, "[data-testid=new-project-name]", "Lander")
        self.assertTrue(driver.execute(CLICK_TEXT, "A folder on this computer"))
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=directory-picker] input')"),
                 what="the folder field")
        driver.execute(TYPE_INTO, "[data-testid=directory-picker] input", "lander-code")
        wait_for(lambda: driver.execute("return document.querySelector('[data-testid=new-project-create]')?.disabled === false"),
                 what="Create enabled")
        self.screenshot(driver, "desktop-new-project-dialog")
        driver.execute("document.querySelector('[data-testid=new-project-create]').click()")
        wait_for(lambda: "/ideas" in driver.url(), timeout=60, what="the new project's ideas")
        wait_for(lambda: driver.execute(
            "return document.querySelector('[data-testid=welcome-title]')?.textContent.includes('Get Lander going')"),
            timeout=30, what="the guide for the new project")
        self.screenshot(driver, "desktop-new-project-guide")
        project_id = driver.url().split("/projects/")[1].split("/")[0]
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        request = urllib.request.Request(f"{self.api}/projects/{project_id}/git", headers={"Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            status = json.loads(answer.read())
        self.assertTrue(status["initialized"])
        self.assertTrue(os.path.isdir(os.path.join(folder, ".git")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
