"""Runs the real program for desktop tests: its own Xvfb display, a private session bus, fresh
home and XDG folders, and WebKitWebDriver to drive its windows."""

import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("QUORBITAL_PROGRAM", os.path.join(ROOT, "build", "quorbital"))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def wait_for(condition, timeout=30.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what}")


def pass_first_start(driver):
    """A first start asks where to connect; continue with the built-in local service, then wait for
    the sign-in page."""
    wait_for(lambda: driver.execute(
        "return !!document.querySelector('[data-testid=continue-to-sign-in], [data-testid=sign-in]')"),
        what="the setup or sign-in page")
    driver.execute("document.querySelector('[data-testid=continue-to-sign-in]')?.click()")
    wait_for(lambda: driver.execute(
        "return document.readyState === 'complete' && !!document.querySelector('[data-testid=sign-in]')"),
        what="the sign-in page")


def stop(process, grace=5.0):
    """Ends one process by its pid: SIGTERM, then SIGKILL after the grace time."""
    if process.poll() is not None:
        return process.returncode
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


class Desktop(contextlib.ExitStack):
    """A display, a session bus and a fresh home for one test."""

    def __enter__(self):
        super().__enter__()
        self.dir = tempfile.mkdtemp(prefix="quorbital-desktop-")
        self.callback(shutil.rmtree, self.dir, ignore_errors=True)
        home = os.path.join(self.dir, "home")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        }
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        self._start_display()
        self._start_bus()
        self._start_keyring()
        self._start_sound_server()
        return self

    def _start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.callback(stop, xvfb)
        with os.fdopen(read_end) as pipe:  # closed before the display is used
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display

    def _start_bus(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             f"--address=unix:path={os.path.join(self.dir, 'bus')}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.callback(stop, bus)
        self.callback(bus.stdout.close)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()

    def _bus_name_owned(self, name):
        answer = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True)
        return "boolean true" in answer.stdout

    def _start_keyring(self):
        """A Secret Service whose login keyring is created and unlocked with a test password."""
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=self.env)
        keyring.stdin.write(b"test")
        keyring.stdin.close()
        self.callback(stop, keyring)
        wait_for(lambda: self._bus_name_owned("org.freedesktop.secrets"), what="the keyring")

    def _start_sound_server(self):
        """A private PulseAudio with a null sink, reached through PULSE_SERVER."""
        socket_path = os.path.join(self.dir, "pulse", "native")
        os.makedirs(os.path.dirname(socket_path), mode=0o700)
        pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--log-level=error",
             "--load=module-null-sink sink_name=quorbital_test",
             f"--load=module-native-protocol-unix socket={socket_path} auth-anonymous=1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        self.callback(stop, pulse)
        wait_for(lambda: os.path.exists(socket_path), what="the sound server")
        self.env["PULSE_SERVER"] = "unix:" + socket_path

    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "com.quorbital.dev")

    def log_text(self):
        logs = os.path.join(self.data_dir(), "logs")
        if not os.path.isdir(logs):
            return ""
        return "".join(read_text(os.path.join(logs, name)) for name in sorted(os.listdir(logs)))

    def launch(self, *args, program=None):
        """Starts the program (or another copy of it) directly, without WebDriver, its output
        captured in files."""
        out = open(os.path.join(self.dir, "program.out"), "w+")
        err = open(os.path.join(self.dir, "program.err"), "w+")
        self.callback(out.close)
        self.callback(err.close)
        process = subprocess.Popen([program or PROGRAM, *args], stdout=out, stderr=err, env=self.env,
                                   start_new_session=True)
        self.callback(stop, process)
        process.out_path, process.err_path = out.name, err.name
        return process

    def program_errors_path(self):
        """The standard error of a program started with `webdriver(record_exit=True)`."""
        return os.path.join(self.dir, "program.err")

    def recorded_exit_status(self):
        path = os.path.join(self.dir, "exit-status")
        return read_text(path).strip() if os.path.exists(path) else None

    def _exit_recorder(self):
        """A launcher that runs the program and writes its exit status to `exit-status`."""
        path = os.path.join(self.dir, "launch-and-record")
        with open(path, "w") as script:
            script.write(f'#!/bin/sh\n"{PROGRAM}" "$@" 2>"{self.program_errors_path()}"\n'
                         f'echo $? > "{self.dir}/exit-status"\n')
        os.chmod(path, 0o755)
        return path

    def webdriver(self, *args, record_exit=False, program=None):
        """A WebDriver session on the real program started with `--test-mode --automation`;
        `program` runs another copy of it instead of the build's."""
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.callback(stop, driver)
        session = WebDriver(f"http://127.0.0.1:{port}")
        wait_for(session.ready, what="WebKitWebDriver")
        binary = self._exit_recorder() if record_exit else (program or PROGRAM)
        session.start(binary, ["--test-mode", "--automation", *args])
        self.callback(session.quit)
        return session

    def attach_webdriver(self, target):
        """A WebDriver session on a program already running with `--test-mode --automation` and
        WEBKIT_INSPECTOR_SERVER=`target` ("127.0.0.1:port") whose window has painted (an inspector
        reached earlier in the start may never answer); the program stays running when the session ends."""
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", f"--target={target}"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.callback(stop, driver)
        session = WebDriver(f"http://127.0.0.1:{port}")
        wait_for(session.ready, what="WebKitWebDriver")
        wait_for(session.attach, what="the program's inspector")
        self.callback(session.quit)
        return session


# GLib, GTK and WebKit report faults on standard error as "Domain-CRITICAL **: ..." and
# "Domain-WARNING **: ...". None is printed on a clean run here, so no line is allowed.
def library_complaints(errors):
    """The GLib-style CRITICAL and WARNING lines of `errors`."""
    return [line for line in errors.splitlines() if "-CRITICAL **" in line or "-WARNING **" in line]


class WebDriverError(Exception):
    pass


class WebDriver:
    def __init__(self, base):
        self.base = base
        self.session = None

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def ready(self):
        try:
            return self._request("GET", "/status") is not None
        except (OSError, WebDriverError):
            return False

    def start(self, binary, args):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.session = self._request("POST", "/session", capabilities)["sessionId"]

    def attach(self):
        """Opens a session on the driver's target; false while the target does not answer yet."""
        try:
            self.session = self._request("POST", "/session", {"capabilities": {"alwaysMatch": {}}})["sessionId"]
            return True
        except (OSError, WebDriverError):
            return False

    def quit(self):
        if self.session:
            with contextlib.suppress(OSError, WebDriverError):
                self._request("DELETE", f"/session/{self.session}", timeout=15)
            self.session = None

    def url(self):
        return self._request("GET", f"/session/{self.session}/url")

    def execute(self, script, *args):
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a `done` callback as its last argument; returns what it passed."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": wrapped, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls a native command through the page's bridge: {"value": ...} or {"error": ...}."""
        return self.execute_async(
            "window.__QUORBITAL__.invoke(arguments[0], arguments[1])"
            ".then((value) => done({ value }), (error) => done({ error }));",
            command, {} if args is None else args)

    def switch_to_frame(self, css):
        """Runs the next scripts inside the frame that `css` finds in the current page; None
        goes back to the top page."""
        frame = None
        if css is not None:
            frame = self._request("POST", f"/session/{self.session}/element", {"using": "css selector", "value": css})
        return self._request("POST", f"/session/{self.session}/frame", {"id": frame})

    def close_window(self):
        return self._request("DELETE", f"/session/{self.session}/window")


class ReferenceService:
    """The project's reference service (scripts/devservice --fixtures) on a free loopback port,
    with its test controls. Its output goes to files in `folder`."""

    def __init__(self, folder, env=None):
        port_file = os.path.join(folder, "devservice.port")
        self._out = open(os.path.join(folder, "devservice.out"), "w")
        # The service works in a workspace folder of its own inside `folder`.
        self.workspace_dir = os.path.join(folder, "workspace")
        service_env = dict(os.environ if env is None else env)
        service_env.setdefault("WORKSPACE_DIR", self.workspace_dir)
        self.workspace_dir = service_env["WORKSPACE_DIR"]
        self.process = subprocess.Popen(
            [os.path.join(ROOT, "scripts", "devservice"), "--port", "0", "--port-file", port_file, "--fixtures"],
            stdout=self._out, stderr=subprocess.STDOUT, env=service_env, start_new_session=True)
        self.port = int(wait_for(lambda: os.path.exists(port_file) and read_text(port_file).strip(),
                                 timeout=60, what="the reference service"))
        self.endpoint = f"http://127.0.0.1:{self.port}"

    def _call(self, method, name, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"{self.endpoint}/__fixture/{name}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as response:
            return json.loads(response.read())

    def fixture(self, name, body=None):
        """POST /__fixture/<name> with `body`; the answer's JSON."""
        return self._call("POST", name, {} if body is None else body)

    def fixture_get(self, name):
        return self._call("GET", name)

    def close(self):
        stop(self.process)
        self._out.close()
