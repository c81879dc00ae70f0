"""Where only software GL exists, GTK probes no GLX and the web processes composite without GL."""

import glob
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, wait_for  # noqa: E402

PAINTED = re.compile(r"first_paint_wall_ms=")


def children(pid):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as stat:
                raw = stat.read()
        except OSError:
            continue
        if int(raw[raw.rfind(b")") + 2:].split()[1]) == pid:
            found.append(int(name))
    return found


def maps_library(pid, name):
    with open(f"/proc/{pid}/maps") as maps:
        return name in maps.read()


def read_text(path):
    with open(path) as file:
        return file.read()


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        return dict(item.decode().split("=", 1) for item in environ.read().split(b"\0") if b"=" in item)


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        return cmdline.read().decode(errors="replace")


@unittest.skipIf(glob.glob("/dev/dri/renderD*"), "this machine has a GPU render node")
class SoftwareGl(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.program = self.desktop.launch("--test-mode")
        wait_for(lambda: PAINTED.search(read_text(self.program.out_path)), timeout=60, what="the first paint")

    def web_processes(self):
        return [pid for pid in children(self.program.pid) if "WebKitWebProcess" in command_line(pid)]

    def test_the_window_opens_without_probing_glx(self):
        self.assertFalse(maps_library(self.program.pid, "libGLX_mesa"))

    def test_the_web_processes_run_without_gl_compositing(self):
        processes = self.web_processes()
        self.assertTrue(processes, "no web process found")
        for pid in processes:
            with self.subTest(pid=pid):
                self.assertEqual(environment(pid).get("WEBKIT_DISABLE_COMPOSITING_MODE"), "1")


if __name__ == "__main__":
    unittest.main()
