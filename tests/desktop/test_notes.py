"""A note in the real program: Control+B in its editor is Bold and leaves the rail alone, a text
file of the note is saved through the native save dialog, and a source link goes to the system
browser."""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, read_text, wait_for  # noqa: E402
from test_workspace import PANEL_SHOWN, PROJECT, WorkspaceShell  # noqa: E402

SOURCE = "https://example.org/harbours"
EDITOR = "[data-testid=note-editor] .ProseMirror"


class NotesDesktop(unittest.TestCase):
    signed_in = WorkspaceShell.signed_in
    press = WorkspaceShell.press

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.saved = os.path.join(self.desktop.dir, "saved-notes.txt")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls
        self.desktop.env["QUORBITAL_SAVE_DIALOG_ANSWER"] = self.saved

    def open_note(self, **note):
        driver = self.signed_in()
        seeded = self.service.fixture("seed", {"notes": [{"projectId": PROJECT, "kind": "note", **note}]})
        driver.execute("location.assign(arguments[0])", f"/v2/projects/{PROJECT}/notes/{seeded['notes'][0]}")
        wait_for(lambda: driver.execute("return !!document.querySelector(arguments[0])", EDITOR), timeout=60,
                 what="the note editor")
        return driver

    def test_control_b_bolds_in_the_note_editor_and_the_rail_stays(self):
        driver = self.open_note(title="Bold note", content="Plain words.")
        wait_for(lambda: driver.execute(PANEL_SHOWN), timeout=60, what="the conversations panel")
        # Keys typed before the editor holds the note and the focus are lost.
        wait_for(lambda: "Plain words." in driver.execute("return document.querySelector(arguments[0])?.textContent ?? ''",
                                                          EDITOR), timeout=60, what="the note's text in the editor")
        wait_for(lambda: driver.execute(
            "const editor = document.querySelector(arguments[0]); editor.focus();"
            "return editor.contains(document.activeElement)", EDITOR), what="the focused editor")
        driver.execute("window.__selected = ''; document.addEventListener('selectionchange',"
                       " () => { window.__selected = String(document.getSelection()) })")
        self.press("End")
        for key in ["space", *"strong"]:
            self.press(key)
        # Bold on a selected word: the menu's Control+B reaches the page on a way of its own, so
        # the word is selected, and the editor has seen the selection, before it is pressed.
        self.press("ctrl+shift+Left")
        wait_for(lambda: driver.execute("return window.__selected") == "strong", what="the selected word")
        self.press("ctrl+b")
        wait_for(lambda: driver.execute(
            "return document.querySelector(arguments[0]).querySelector('strong')?.textContent === 'strong'", EDITOR),
            what="the bold word")
        self.assertTrue(driver.execute(PANEL_SHOWN), "the rail stays")

    def test_a_text_file_is_saved_through_the_save_dialog(self):
        text = b"Notes of the harbour.\n"
        driver = self.open_note(title="With a file", content="x",
                                files=[{"fileName": "notes.txt", "contentType": "text/plain",
                                        "data": base64.b64encode(text).decode()}])
        driver.execute("document.querySelector('[aria-label=\"Open notes.txt\"]').click()")
        wait_for(lambda: os.path.exists(self.saved) and os.path.getsize(self.saved) == len(text), what="the saved file")
        with open(self.saved, "rb") as saved:
            self.assertEqual(saved.read(), text)

    def test_a_source_link_goes_to_the_system_browser(self):
        driver = self.open_note(title="With a source", content="x", sources=[{"url": SOURCE, "title": "Harbours"}])
        wait_for(lambda: driver.execute("return !!document.querySelector('[data-testid=note-sources] a')"),
                 what="the source link")
        driver.execute("document.querySelector('[data-testid=note-sources] a').click()")
        wait_for(lambda: SOURCE in read_text(self.opened_urls).splitlines(), what="the source handed to the system browser")
        self.assertNotEqual(driver.url(), SOURCE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
