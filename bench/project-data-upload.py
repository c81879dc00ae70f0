"""A restore upload in the real program: a backup of about 64 MiB posted to the reference service
through the interface's own request path and the shell's HTTP module, against `curl` posting the
same kind of archive to the same address beside it. Also how much the web process grows while the
program uploads. Prints name=value medians of 3 and the ratios."""

import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_project_backup import active_base_script  # noqa: E402
from test_workspace import LOCAL_PROFILE, PROJECT, WorkspaceShell  # noqa: E402

RUNS = 3
LARGE_BYTES = 64 * 1024 * 1024
BACKUP_QUERY = f"/projects/{PROJECT}/backup?format=tar.gz&includeWorkspaceFiles=true&preset=project"

# Keeps the service's archive in the page as the restore dialog would hold a chosen file.
DOWNLOAD = """
const [endpoint, token, path] = arguments;
const current = () => ({ profileId: 'desktop', endpoint, token });
window.qbArchive = null;
window.qbActiveBase.activeBaseFetch(current, path)
  .then((response) => response.blob())
  .then((archive) => { window.qbArchive = { file: new File([archive], 'demo.tar.gz'), bytes: archive.size }; },
    (error) => { window.qbArchive = { error: String(error) }; });
"""

# Started in the page and read back by polling: the upload may outlast a script's time limit.
UPLOAD = """
const [endpoint, token] = arguments;
const current = () => ({ profileId: 'desktop', endpoint, token });
window.qbUpload = null;
const form = new FormData();
form.append('archive', window.qbArchive.file, 'demo.tar.gz');
const started = performance.now();
window.qbActiveBase.activeBaseFetch(current, '/projects/backup/restore', { method: 'POST', body: form })
  .then(async (response) => {
    await response.json();
    window.qbUpload = { status: response.status, ms: performance.now() - started };
  }, (error) => { window.qbUpload = { error: String(error) }; });
"""


def descendants(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    found, waiting = [], [root]
    while waiting:
        pid = waiting.pop()
        found.append(pid)
        waiting.extend(children.get(pid, []))
    return found


def web_process_rss():
    """Resident bytes of the web processes started from this run."""
    total = 0
    for pid in descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if not comm.read().startswith("WebKitWebProces"):
                    continue
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            continue
    return total


class PeakSampler(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.peak = web_process_rss()
        self.running = True

    def run(self):
        while self.running:
            self.peak = max(self.peak, web_process_rss())
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.join()
        return self.peak


def curl_upload_ms(api, token, archive):
    started = time.perf_counter()
    status = subprocess.run(
        ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-H", f"Authorization: Bearer {token}",
         "-F", f"archive=@{archive};filename=demo.tar.gz", f"{api}/projects/backup/restore"],
        check=True, capture_output=True, text=True, timeout=120).stdout
    elapsed = (time.perf_counter() - started) * 1000
    if status != "201":
        raise SystemExit(f"curl's restore answered {status}")
    return elapsed


def program_upload_ms(driver, api, token):
    driver.execute(UPLOAD, api, token)
    outcome = wait_for(lambda: driver.execute("return window.qbUpload"), timeout=240, interval=0.05,
                       what="the program's restore upload")
    if "error" in outcome or outcome["status"] != 201:
        raise SystemExit(f"the program's restore failed: {outcome}")
    return outcome["ms"]


class Bench:
    def __init__(self, desktop, service):
        self.desktop, self.service = desktop, service
        self.api = f"{service.endpoint}/api/v1"
        self.opened_urls = os.path.join(desktop.dir, "opened-urls")
        desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def run(self):
        folder = os.path.join(self.service.workspace_dir, "personal-demo-project")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "large.bin"), "wb") as out:
            out.write(os.urandom(LARGE_BYTES))
        driver = WorkspaceShell.signed_in(self)
        token = driver.invoke("read_auth_credential", {"name": f"service-session-token:{LOCAL_PROFILE}"})["value"]
        archive = os.path.join(self.desktop.dir, "demo.tar.gz")
        subprocess.run(["curl", "-sSf", "-o", archive, "-H", f"Authorization: Bearer {token}", self.api + BACKUP_QUERY],
                       check=True, timeout=120)
        driver.execute(active_base_script())
        driver.execute(DOWNLOAD, self.api, token, BACKUP_QUERY)
        held = wait_for(lambda: driver.execute("return window.qbArchive && { bytes: window.qbArchive.bytes,"
                                               " error: window.qbArchive.error }"),
                        timeout=240, interval=0.2, what="the archive in the page")
        if held.get("error"):
            raise SystemExit(f"the page could not download the archive: {held['error']}")
        program, curl, growth = [], [], []
        for _ in range(RUNS):
            curl.append(curl_upload_ms(self.api, token, archive))
            before = web_process_rss()
            sampler = PeakSampler()
            sampler.start()
            program.append(program_upload_ms(driver, self.api, token))
            growth.append(sampler.stop() - before)
        archive_bytes = os.path.getsize(archive)
        upload_ratio = statistics.median(program) / statistics.median(curl)
        growth_ratio = statistics.median(growth) / held["bytes"]
        print(f"restore_archive_bytes={held['bytes']}")
        print(f"curl_archive_bytes={archive_bytes}")
        print(f"restore_upload_program_ms={statistics.median(program):.0f}")
        print(f"restore_upload_curl_ms={statistics.median(curl):.0f}")
        print(f"restore_upload_ratio={upload_ratio:.2f} (target <= 3)")
        print(f"web_process_growth_bytes={statistics.median(growth):.0f}")
        print(f"web_process_growth_ratio={growth_ratio:.2f} (target <= 3)")
        return upload_ratio <= 3 and growth_ratio <= 3


def main():
    with Desktop() as desktop:
        service = ReferenceService(desktop.dir)
        try:
            met = Bench(desktop, service).run()
        finally:
            service.close()
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
