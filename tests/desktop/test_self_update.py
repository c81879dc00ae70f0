"""The self-update in the real program: the install bundle (scripts/package) installed into a
temporary install folder checks a feed served over loopback HTTPS (with a certificate authority
the test makes), downloads and installs a newer bundle signed with a key the test makes, and
restarts into the new program; all of it driven from the page through the interface's own
updater and process modules."""

import base64
import contextlib
import hashlib
import http.server
import io
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PROGRAM, ROOT, Desktop, free_port, pass_first_start, read_text, stop, wait_for  # noqa: E402
from test_permissions import make_certificates  # noqa: E402

WEB = os.path.join(ROOT, "web")
PACKAGE = os.path.join(ROOT, "scripts", "package")
RELEASE = "0.0.1"  # the final release after the running 0.0.1-rc.83
RUNNING = "0.0.1-rc.83"


class MinisignKey:
    """A minisign key pair without a password, made by the minisign tool in `folder`."""

    def __init__(self, folder):
        self.public_file = os.path.join(folder, "test.pub")
        self.secret_file = os.path.join(folder, "test.key")
        subprocess.run(["minisign", "-G", "-W", "-p", self.public_file, "-s", self.secret_file],
                       check=True, capture_output=True)

    def public_key_file_base64(self):
        """The public-key file in Base64, as QUORBITAL_UPDATE_PUBKEY and the configuration carry it."""
        with open(self.public_file, "rb") as file:
            return base64.b64encode(file.read()).decode()

    def sign(self, data):
        """The signature file of `data` in Base64, as the update feed carries it."""
        with tempfile.TemporaryDirectory() as folder:
            message = os.path.join(folder, "update.tar.gz")
            with open(message, "wb") as file:
                file.write(data)
            subprocess.run(["minisign", "-S", "-s", self.secret_file, "-m", message, "-t", "file:update.tar.gz"],
                           check=True, capture_output=True)
            with open(message + ".minisig", "rb") as file:
                return base64.b64encode(file.read()).decode()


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
        """A feed offering `archive` as the release after the running one."""
        self.routes["/update.tar.gz"] = archive
        self.routes["/latest-online.json"] = json.dumps({
            "version": RELEASE, "notes": "Signed test release", "pub_date": "2026-12-01T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": self.url("/update.tar.gz"), "signature": signature}},
        }).encode()

    def offer_bundle(self, bundle):
        """The feed scripts/package wrote beside `bundle`, and the bundle at the address it names."""
        with open(bundle.path, "rb") as file:
            self.routes["/" + os.path.basename(bundle.path)] = file.read()
        with open(bundle.feed, "rb") as file:
            self.routes["/latest-online.json"] = file.read()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Bundle:
    """An install bundle that scripts/package made of the program's Release build."""

    def __init__(self, folder, key, server, version):
        self.out = os.path.join(folder, f"dist-{version}")
        self.name = f"quorbital-{version}-linux-x86_64.tar.gz"
        packed = subprocess.run([PACKAGE, "--key", key.secret_file, "--build", os.path.dirname(PROGRAM), "--out", self.out,
                                 "--version", version, "--url", server.url("/" + self.name)],
                                capture_output=True, text=True)
        if packed.returncode != 0:
            raise RuntimeError(f"scripts/package could not pack the program's build:\n{packed.stderr}")
        self.path = os.path.join(self.out, self.name)
        self.feed = os.path.join(self.out, "latest-online.json")
        self.unpacked = os.path.join(self.out, "unpacked")
        os.makedirs(self.unpacked)
        with tarfile.open(self.path) as archive:
            archive.extractall(self.unpacked, filter="data")

    def tree(self):
        return tree_of(self.unpacked)

    def install(self, prefix, data_home):
        """scripts/package --install PREFIX with this bundle, XDG_DATA_HOME at `data_home`."""
        subprocess.run([PACKAGE, "--install", prefix, "--bundle", self.path],
                       env={**os.environ, "XDG_DATA_HOME": data_home}, check=True, capture_output=True)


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


def processes_running(program):
    """The ids of the processes whose program file is `program` as it is now (not a replaced one)."""
    wanted = os.stat(program)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            running = os.stat(f"/proc/{pid}/exe")
        except OSError:
            continue
        if (running.st_dev, running.st_ino) == (wanted.st_dev, wanted.st_ino):
            found.append(int(pid))
    return found


def arguments_of(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        return [word.decode() for word in cmdline.read().split(b"\0")[1:-1]]


def end_process(pid):
    """Ends one process the test started, by its id."""
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGTERM)
    wait_for(lambda: not os.path.exists(f"/proc/{pid}") or "zombie" in read_status(pid), what=f"process {pid} to end")


def read_status(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return status.read().lower()
    except OSError:
        return ""


def attach_after_paint(desktop, target, process, paints=1):
    """A WebDriver session on `process` once its window has painted `paints` times in all (a
    restarted program writes to the same output): an inspector reached earlier may not answer."""
    wait_for(lambda: read_text(process.out_path).count("first_paint_wall_ms=") >= paints, timeout=60,
             what="the program's first paint")
    return desktop.attach_webdriver(target)


class SelfUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorbital-self-update-")
        ca, cert, key = make_certificates(cls.folder)
        cls.server = FeedServer(cert, key)
        cls.key = MinisignKey(cls.folder)
        cls.ca = ca
        cls.script = page_modules()
        cls.running_bundle = Bundle(cls.folder, cls.key, cls.server, RUNNING)
        cls.newer_bundle = Bundle(cls.folder, cls.key, cls.server, RELEASE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.fresh_install()

    def fresh_install(self):
        """A new install folder holding the running release's bundle, installed by scripts/package."""
        self.root = tempfile.mkdtemp(prefix="case-", dir=self.folder)
        self.install = os.path.join(self.root, "apps", "quorbital")
        self.data_home = os.path.join(self.root, "share")
        self.running_bundle.install(self.install, self.data_home)

    @contextlib.contextmanager
    def program(self):
        """The install folder's program in test mode, its page holding the modules."""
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

    def test_the_signed_bundle_installs_as_a_folder_with_a_desktop_entry_and_an_icon(self):
        self.assertEqual(tree_of(self.install), self.running_bundle.tree())
        self.assertTrue({"quorbital", "quorbital-agentd", "lib/libonnxruntime.so", "lib/libsherpa-onnx-c-api.so",
                         "sounds/needs-you.wav", "sounds/ended.wav", "quorbital.desktop", "quorbital.svg"}
                        <= set(tree_of(self.install)))
        entry = read_text(os.path.join(self.data_home, "applications", "quorbital.desktop"))
        self.assertIn(f'Exec="{self.install}/quorbital"\n', entry)
        self.assertIn("Icon=quorbital\n", entry)
        self.assertTrue(os.path.isfile(os.path.join(self.data_home, "icons", "hicolor", "scalable", "apps", "quorbital.svg")))
        signature = subprocess.run(["minisign", "-V", "-p", self.key.public_file, "-m", self.running_bundle.path],
                                   capture_output=True, text=True)
        self.assertEqual(signature.returncode, 0, signature.stderr)
        feed = json.loads(read_text(self.newer_bundle.feed))
        self.assertEqual(feed["version"], RELEASE)
        self.assertEqual(feed["platforms"]["linux-x86_64"]["url"], self.server.url("/" + self.newer_bundle.name))

    def test_a_signed_bundle_replaces_the_install_folder_and_restarts_into_it(self):
        self.server.offer_bundle(self.newer_bundle)
        program = os.path.join(self.install, "quorbital")
        with self.program() as driver:
            [pid] = processes_running(program)
            arguments = arguments_of(pid)
            answer = driver.execute_async(CHECK)["value"]
            self.assertEqual((answer["version"], answer["currentVersion"]), (RELEASE, RUNNING))
            self.assertEqual(driver.execute_async(INSTALL),
                             {"error": "The update must be downloaded before it can be installed."})

            events = driver.execute_async(DOWNLOAD)["value"]
            size = os.path.getsize(self.newer_bundle.path)
            self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": size}})
            self.assertEqual(events[-1], {"event": "Finished"})
            self.assertEqual({event["event"] for event in events[1:-1]}, {"Progress"})
            self.assertEqual(sum(event["data"]["chunkLength"] for event in events[1:-1]), size)

            self.assertEqual(driver.execute_async(INSTALL), {"value": None})
            self.assertEqual(tree_of(self.install), self.newer_bundle.tree())
            self.assertEqual(os.listdir(os.path.dirname(self.install)), ["quorbital"])
            self.assertEqual(processes_running(program), [], "nothing runs the new program before the restart")

            driver.execute(RESTART)
            [restarted] = wait_for(lambda: processes_running(program), what="the new program's start")
            self.addCleanup(end_process, restarted)
            # The process replaces itself, so its arguments read empty for a moment.
            self.assertEqual(wait_for(lambda: arguments_of(restarted), what="the new program's arguments"), arguments)
            self.assertIn("--test-mode", arguments)

    def test_the_menus_check_installs_the_newer_bundle_and_the_restarted_program_opens_updates_once(self):
        self.server.offer_bundle(self.newer_bundle)
        program = os.path.join(self.install, "quorbital")
        target = f"127.0.0.1:{free_port()}"
        panel = "document.querySelector('[data-testid=desktop-updates-panel]')"
        with Desktop() as desktop:
            desktop.env.update({
                "QUORBITAL_UPDATE_ENDPOINT": self.server.url("/latest-online.json"),
                "QUORBITAL_UPDATE_PUBKEY": self.key.public_key_file_base64(),
                "QUORBITAL_UPDATE_CA_FILE": self.ca,
                "WEBKIT_INSPECTOR_SERVER": target,
            })
            first = desktop.launch("--test-mode", "--automation", program=program)
            driver = attach_after_paint(desktop, target, first)
            pass_first_start(driver)
            driver.invoke("plugin:test|activate_menu_item", {"id": "check-for-updates"})
            wait_for(lambda: driver.execute("return location.pathname") == "/updates", what="the updates page")

            def click(scope, label):
                wait_for(lambda: driver.execute(
                    f"const b = [...({scope})?.querySelectorAll('button') ?? []].find((b) => b.textContent.trim() === arguments[0]);"
                    " b?.click(); return !!b;", label), timeout=60, what=f"the button {label}")

            wait_for(lambda: f"Version {RELEASE}" in driver.execute(f"return {panel}?.textContent ?? ''"),
                     timeout=60, what="the offered version")
            click(panel, "Download update")
            click(panel, "Install and restart")
            dialog = "document.querySelector('[role=dialog]')"
            wait_for(lambda: "Install Quorbital 0.0.1 and restart the app?" in driver.execute(
                f"return {dialog}?.textContent ?? ''"), what="the confirmation")
            click(dialog, "Install and restart")

            # The program replaces itself with the installed one, which serves the same inspector.
            wait_for(lambda: processes_running(program) == [first.pid], timeout=60, what="the restarted program")
            self.assertEqual(tree_of(self.install), self.newer_bundle.tree())
            restarted = attach_after_paint(desktop, target, first, paints=2)
            self.assertEqual(wait_for(lambda: restarted.execute("return location.pathname") == "/updates" and "/updates",
                                      timeout=60, what="the updates page after the restart"), "/updates")
            self.assertIsNone(restarted.execute("return localStorage.getItem('quorbital-open-updates-after-restart')"))
            restarted.quit()
            stop(first)

            later = desktop.launch("--test-mode", "--automation", program=program)
            driver = attach_after_paint(desktop, target, later)
            wait_for(lambda: driver.execute(
                "return !!document.querySelector('[data-testid=continue-to-sign-in], [data-testid=sign-in]')"),
                what="the start page")
            self.assertNotEqual(driver.execute("return location.pathname"), "/updates")
            stop(later)

    def release(self, *extra):
        return tar_gz([("quorbital", b"#!/bin/sh\n", 0o755),
                       ("share/release.txt", RELEASE.encode(), 0o644), *extra])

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
                self.assertEqual(os.listdir(os.path.dirname(self.install)), ["quorbital"])


if __name__ == "__main__":
    unittest.main()
