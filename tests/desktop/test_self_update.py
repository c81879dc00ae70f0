"""The self-update in the real program: a copy of it in a temporary install folder checks a feed
served over loopback HTTPS (with a certificate authority the test makes), downloads and installs
a release the test signs, and restarts into the new program; all of it driven from the page
through the interface's own updater and process modules."""

import base64
import contextlib
import ctypes
import ctypes.util
import hashlib
import http.server
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PROGRAM, ROOT, Desktop, read_text, wait_for  # noqa: E402
from test_permissions import make_certificates  # noqa: E402

WEB = os.path.join(ROOT, "web")
RELEASE = "0.0.1"  # the final release after the running 0.0.1-rc.83


class MinisignKey:
    """A minisign key pair made with libsodium, and the signature files it writes."""

    def __init__(self):
        self.sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
        if self.sodium.sodium_init() < 0:
            raise RuntimeError("libsodium could not start")
        self.public = ctypes.create_string_buffer(32)
        self.secret = ctypes.create_string_buffer(64)
        self.sodium.crypto_sign_keypair(self.public, self.secret)
        self.key_id = os.urandom(8)

    def _sign(self, message):
        signature = ctypes.create_string_buffer(64)
        self.sodium.crypto_sign_detached(signature, None, message, ctypes.c_ulonglong(len(message)), self.secret)
        return signature.raw

    def public_key_file_base64(self):
        """The public-key file in Base64, as QUORBITAL_UPDATE_PUBKEY and the configuration carry it."""
        key = base64.b64encode(b"Ed" + self.key_id + self.public.raw).decode()
        return base64.b64encode(f"untrusted comment: minisign public key for tests\n{key}\n".encode()).decode()

    def sign(self, data, trusted_comment="timestamp:1700000000\tfile:update.tar.gz"):
        """A signature file in Base64 over the BLAKE2b-512 digest of `data` (algorithm "ED")."""
        signature = self._sign(hashlib.blake2b(data, digest_size=64).digest())
        global_signature = self._sign(signature + trusted_comment.encode())
        text = ("untrusted comment: signature from a test key\n"
                f"{base64.b64encode(b'ED' + self.key_id + signature).decode()}\n"
                f"trusted comment: {trusted_comment}\n"
                f"{base64.b64encode(global_signature).decode()}\n")
        return base64.b64encode(text.encode()).decode()


def tar_gz(entries):
    """A .tar.gz of (name, content, mode) files; content None makes a symbolic link to `quorbital`."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        for name, content, mode in entries:
            info = tarfile.TarInfo(name)
            info.mode = mode
            if content is None:
                info.type, info.linkname = tarfile.SYMTYPE, "quorbital"
                archive.addfile(info)
            else:
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
    return buffer.getvalue()


def stub_program(record):
    """A program that writes the arguments it was started with to `record`, one a line."""
    return (f'#!/bin/sh\nprintf \'%s\\n\' "$@" > "{record}.part" && mv "{record}.part" "{record}"\n').encode()


def tree_of(folder):
    """Every file and folder under `folder`: content for files, "/" for folders, "->" for links."""
    tree = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                tree[relative] = "->"
            elif os.path.isdir(path):
                tree[relative] = "/"
            else:
                with open(path, "rb") as file:
                    tree[relative] = hashlib.sha256(file.read()).hexdigest()
    return tree


def page_modules():
    """The interface's updater and process modules, bundled into one script for the page."""
    entry = "export * from './updater'\nexport * from './process'\n"
    bundle = subprocess.run(
        [os.path.join(WEB, "node_modules", ".bin", "esbuild"), "--bundle", "--format=iife",
         "--global-name=QuorbitalShell", "--loader=ts", "--log-level=warning"],
        input=entry, cwd=os.path.join(WEB, "shell"), capture_output=True, text=True)
    if bundle.returncode != 0:
        raise RuntimeError(f"the page modules could not be bundled:\n{bundle.stderr}")
    return bundle.stdout + "\nwindow.QuorbitalShell = QuorbitalShell;\n"


class FeedServer:
    """Serves fixed answers by path over HTTPS on 127.0.0.1 from a thread."""

    def __init__(self, cert, key):
        self.routes = {}
        routes = self.routes

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = routes.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.server.server_address[1]}{path}"

    def offer(self, archive, signature):
        self.routes["/update.tar.gz"] = archive
        self.routes["/latest-online.json"] = json.dumps({
            "version": RELEASE, "notes": "Signed test release", "pub_date": "2026-12-01T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": self.url("/update.tar.gz"), "signature": signature}},
        }).encode()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


CHECK = """
QuorbitalShell.check().then((update) => {
  window.offeredUpdate = update;
  done({ value: update && { version: update.version, currentVersion: update.currentVersion,
                            date: update.date, body: update.body } });
}, (error) => done({ error }));
"""
DOWNLOAD = """
const events = [];
window.offeredUpdate.download((event) => events.push(event))
  .then(() => done({ value: events }), (error) => done({ error, events }));
"""
INSTALL = "window.offeredUpdate.install().then(() => done({ value: null }), (error) => done({ error }));"
RESTART = "setTimeout(() => QuorbitalShell.restart(), 100); return true;"


class SelfUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorbital-self-update-")
        ca, cert, key = make_certificates(cls.folder)
        cls.server = FeedServer(cert, key)
        cls.key = MinisignKey()
        cls.ca = ca
        cls.script = page_modules()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.fresh_install()

    def fresh_install(self):
        """A new install folder holding a copy of the built program."""
        self.root = tempfile.mkdtemp(prefix="case-", dir=self.folder)
        self.install = os.path.join(self.root, "apps", "Quorbital")
        os.makedirs(self.install)
        shutil.copy2(PROGRAM, os.path.join(self.install, "quorbital"))
        self.record = os.path.join(self.root, "started-with")

    @contextlib.contextmanager
    def program(self):
        """The install folder's copy of the program in test mode, its page holding the modules."""
        with Desktop() as desktop:
            desktop.env.update({
                "QUORBITAL_UPDATE_ENDPOINT": self.server.url("/latest-online.json"),
                "QUORBITAL_UPDATE_PUBKEY": self.key.public_key_file_base64(),
                "QUORBITAL_UPDATE_CA_FILE": self.ca,
            })
            driver = desktop.webdriver(program=os.path.join(self.install, "quorbital"))
            wait_for(lambda: driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                     what="the page's bridge")
            driver.execute(self.script)
            yield driver

    def running_arguments(self):
        """The arguments of the program running from the install folder, read from /proc."""
        program = os.path.join(self.install, "quorbital")
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") == program:
                    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                        return [word.decode() for word in cmdline.read().split(b"\0")[1:-1]]
            except OSError:
                continue
        self.fail("the program is not running from its install folder")

    def release(self, *extra):
        return tar_gz([("quorbital", stub_program(self.record), 0o755),
                       ("share/release.txt", RELEASE.encode(), 0o644), *extra])

    def test_a_signed_update_replaces_the_install_folder_and_restarts_into_it(self):
        archive = self.release()
        self.server.offer(archive, self.key.sign(archive))
        with self.program() as driver:
            arguments = self.running_arguments()
            self.assertEqual(driver.execute_async(CHECK), {"value": {
                "version": RELEASE, "currentVersion": "0.0.1-rc.83", "date": "2026-12-01T00:00:00Z",
                "body": "Signed test release"}})
            self.assertEqual(driver.execute_async(INSTALL),
                             {"error": "The update must be downloaded before it can be installed."})

            events = driver.execute_async(DOWNLOAD)["value"]
            self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": len(archive)}})
            self.assertEqual(events[-1], {"event": "Finished"})
            self.assertEqual({event["event"] for event in events[1:-1]}, {"Progress"})
            self.assertEqual(sum(event["data"]["chunkLength"] for event in events[1:-1]), len(archive))

            self.assertEqual(driver.execute_async(INSTALL), {"value": None})
            self.assertEqual(tree_of(self.install), {
                "quorbital": hashlib.sha256(stub_program(self.record)).hexdigest(),
                "share": "/", "share/release.txt": hashlib.sha256(RELEASE.encode()).hexdigest()})
            self.assertEqual(os.listdir(os.path.dirname(self.install)), ["Quorbital"])

            driver.execute(RESTART)
            started = wait_for(lambda: os.path.exists(self.record) and read_text(self.record),
                               what="the new program's start")
            self.assertEqual(started.splitlines(), arguments)
            self.assertIn("--test-mode", arguments)

    def test_refused_updates_leave_the_install_folder_as_it_was(self):
        not_downloaded = "The update must be downloaded before it can be installed."
        cases = [
            {"name": "an archive altered after signing",
             "serve": lambda archive: archive[:-1] + bytes([archive[-1] ^ 1]),
             "download": "The update's signature is not valid.", "install": not_downloaded},
            {"name": "a signed archive with a link", "extra": [("link", None, 0o777)],
             "install": "The update archive cannot be installed: the entry link is a link."},
            {"name": "a program in its build folder", "build_folder": True,
             "install": "This copy of Quorbital runs from its build folder and cannot update itself: "
                        "an update would replace the build."},
        ]
        for case in cases:
            with self.subTest(case["name"]):
                self.fresh_install()
                if case.get("build_folder"):
                    with open(os.path.join(self.install, "CMakeCache.txt"), "w") as cache:
                        cache.write("CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n")
                archive = self.release(*case.get("extra", []))
                self.server.offer(case.get("serve", bytes)(archive), self.key.sign(archive))
                before = tree_of(self.install)
                with self.program() as driver:
                    self.assertIn("value", driver.execute_async(CHECK))
                    download = driver.execute_async(DOWNLOAD)
                    self.assertEqual(download.get("error"), case.get("download"), download)
                    install = driver.execute_async(INSTALL)
                self.assertEqual(install, {"error": case["install"]})
                self.assertEqual(tree_of(self.install), before)
                self.assertEqual(os.listdir(os.path.dirname(self.install)), ["Quorbital"])
                self.assertFalse(os.path.exists(self.record))

if __name__ == "__main__":
    unittest.main()
