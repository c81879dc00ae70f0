"""The permission set in the real program: what a window's pages may call, and the HTTP fetch
against a loopback HTTPS server whose certificate authority the test makes."""

import base64
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, stop, wait_for  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tests", "shell_modules", "support", "http_test_server.py")


def make_certificates(folder):
    """A test authority and a server certificate for 127.0.0.1 signed by it."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "ca-key.pem", "-out", "ca.pem", "-days", "1", "-subj", "/CN=Quorbital desktop test authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "server-key.pem", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem", "-CAcreateserial",
            "-out", "server.pem", "-days", "1", "-extfile", "server.ext")
    return [os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server-key.pem")]


class PermissionSet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorbital-permissions-")
        cls.ca, cert, key = make_certificates(cls.folder)
        cls.server = subprocess.Popen([sys.executable, SERVER, cert, key], stdout=subprocess.PIPE, text=True)
        cls.port = int(cls.server.stdout.readline())

    @classmethod
    def tearDownClass(cls):
        stop(cls.server)

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.desktop.env["QUORBITAL_EXTRA_CA_FILE"] = self.ca
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 what="the page's bridge")

    def test_window_operations_are_allowed_refused_or_not_available(self):
        cases = [
            ("plugin:window|close", {"error": "window.close is not allowed in window main."}),
            ("plugin:global-shortcut|register", {"error": "global-shortcut.register is not allowed in window main."}),
            ("plugin:fs|read_dir", {"error": "fs.read_dir is not allowed in window main."}),
            ("plugin:window|title", {"error": "window.title is not available on this platform."}),
            ("plugin:window|start_dragging",
             {"error": "The window can be dragged only while the mouse button is held on it."}),
            ("plugin:app|version", {"value": "0.0.1-rc.83"}),
            ("plugin:notification|is_permission_granted", {"value": True}),
        ]
        for command, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(self.driver.invoke(command, {}), expected)

    def test_page_diagnostics_become_error_records(self):
        diagnostic = '{"source":"browser","error":{"name":"Error","message":"desktop probe"}}'
        self.assertEqual(self.driver.invoke("plugin:log|log", {"level": 5, "message": diagnostic, "location": "webview"}),
                         {"value": None})
        log = wait_for(lambda: "desktop probe" in self.desktop.log_text() and self.desktop.log_text(), what="the record")
        line = next(line for line in log.splitlines() if "desktop probe" in line)
        self.assertIn("ERROR", line)
        self.assertIn("webview", line)

    def test_fetch_reaches_the_loopback_server_and_is_refused_plain_http_elsewhere(self):
        url = f"https://127.0.0.1:{self.port}/hello"
        rid = self.driver.invoke("plugin:http|fetch", {"method": "GET", "url": url, "headers": [["X-Probe", "desk"]]})
        self.assertIn("value", rid, rid)
        head = self.driver.invoke("plugin:http|fetch_send", {"rid": rid["value"]})["value"]
        self.assertEqual((head["status"], head["url"]), (200, url))
        body = b""
        while True:
            chunk = self.driver.invoke("plugin:http|fetch_read_body", {"rid": rid["value"]})["value"]
            body += base64.b64decode(chunk["data"])
            if chunk["end"]:
                break
        self.assertEqual(body, b"hello over tls")
        self.assertEqual(self.driver.invoke("plugin:http|fetch", {"url": "http://example.invalid/"}),
                         {"error": "The address http://example.invalid is not allowed."})

    def test_calls_with_bytes_meet_the_same_checks_and_need_the_windows_key(self):
        with_bytes = """
        const [command] = arguments;
        window.__QUORBITAL__.invokeWithBytes(command, {}, new Uint8Array([1, 2, 3]))
          .then((value) => done({ value }), (error) => done({ error: String(error) }));
        """
        cases = [
            ("plugin:window|close", {"error": "window.close is not allowed in window main."}),
            ("plugin:app|version", {"error": "This operation takes no bytes."}),
            ("plugin:http|fetch_write_body", {"error": "The HTTP operation needs the request id `rid`."}),
            ("read_ui_log_page", {"error": "Command read_ui_log_page not found"}),
        ]
        for command, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(self.driver.execute_async(with_bytes, command), expected)
        keyless = """
        const [key] = arguments;
        fetch('/.bridge/call?cmd=' + encodeURIComponent('plugin:app|version') + '&args=%7B%7D',
          { method: 'POST', headers: key === null ? {} : { 'X-Quorbital-Body-Key': key }, body: 'x' })
          .then((answer) => answer.json()).then(done, (error) => done({ failed: String(error) }));
        """
        refused = {"ok": False, "error": "The call was refused: it did not come from an application page."}
        for key in (None, "0" * 64):
            with self.subTest(key=key):
                self.assertEqual(self.driver.execute_async(keyless, key), refused)


if __name__ == "__main__":
    unittest.main()
