"""The logs page of the real program: choosing a 50 MB interface day log until its 100 rows are
painted, against the native page read invoked bare from the same page. Prints medians and ratio."""

import datetime
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from harness import wait_for  # noqa: E402
from test_log_viewer import LogViewer  # noqa: E402

RUNS = 10
BIG_LINES = 520_000  # about 50 MB, a whole number of 100-line pages

# Sets window.__choice to the milliseconds from the Enter that picks a file until its 100 rows, with
# the wanted summary, are painted: the first task after the frame that draws them, since a frame's
# callbacks run before its layout and paint.
MEASURE_CHOICE = """
const wanted = arguments[0];
window.__choice = null;
let started = null;
const onKey = (event) => {
  if (event.key !== 'Enter') return;
  started = performance.now();
  document.removeEventListener('keydown', onKey, true);
};
document.addEventListener('keydown', onKey, true);
const painted = () => document.querySelectorAll('[data-testid=log-record-row]').length === 100
  && (document.querySelector('[data-testid=logs-page-summary]')?.textContent ?? '').includes(wanted);
const observer = new MutationObserver(() => {
  if (started === null || !painted()) return;
  observer.disconnect();
  requestAnimationFrame(() => setTimeout(() => { window.__choice = performance.now() - started; }, 0));
});
observer.observe(document.body, { subtree: true, childList: true, characterData: true });
"""

BARE_READ = """
const file = arguments[0];
const started = performance.now();
window.__QUORBITAL__.invoke('read_ui_log_page', { file, offset: 0, limit: 100, latest: true })
  .then(() => done(performance.now() - started), (error) => done(String(error)));
"""


def day_log_name(date):
    return f"ui-{date.day:02}{date.month:02}{date.year:04}.log"


def write_log(folder, name, lines):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    padding = "x" * 60
    with open(os.path.join(folder, name), "w", encoding="utf-8") as log:
        for index in range(lines):
            level = 50 if index % 10 == 0 else 30
            log.write(json.dumps({"level": level, "time": 1_800_000_000_000 + index, "msg": f"line {index + 1} {padding}"}) + "\n")


def main():
    case = LogViewer("test_a_large_day_log_opens_on_its_latest_page_numbered_to_its_last_line")
    case.setUp()
    try:
        folder = os.path.join(case.desktop.data_dir(), "logs")
        today = datetime.date.today()
        big = day_log_name(today - datetime.timedelta(days=1))
        small = day_log_name(today - datetime.timedelta(days=2))
        write_log(folder, big, BIG_LINES)
        write_log(folder, small, 300)
        driver = case.signed_in(error_only=False)
        case.open_ui_logs(driver)
        file_select = "document.querySelectorAll('[data-testid=logs-page] [role=combobox]')[1]"

        def open_file_list():
            # A list still closing from the last choice would take the keys meant for the new one.
            wait_for(lambda: driver.execute("return !document.querySelector('[role=listbox]')"), what="the file list closed")
            driver.execute(f"{file_select}.focus()")
            case.press("Down")
            wait_for(lambda: driver.execute("return !!document.querySelector('[role=option]')"), what="the file list")

        def choose(step, wanted):
            open_file_list()
            case.press(step, "Return")
            wait_for(lambda: wanted in driver.execute("return document.querySelector('[data-testid=logs-page-summary]')?.textContent ?? ''"),
                     timeout=60, what=f"the page of {wanted}")

        # Start on the big file: below today's own log when the program has written one.
        if f"/ {BIG_LINES}" not in driver.execute("return document.querySelector('[data-testid=logs-page-summary]')?.textContent ?? ''"):
            choose("Down", f"/ {BIG_LINES}")
        page_times, bare_times = [], []
        for _ in range(RUNS):
            choose("Down", "/ 300")
            open_file_list()
            driver.execute(MEASURE_CHOICE, f"/ {BIG_LINES}")
            case.press("Up", "Return")
            page_times.append(wait_for(lambda: driver.execute("return window.__choice"), timeout=60, what="the painted rows"))
            bare = driver.execute_async(BARE_READ, big)
            if not isinstance(bare, (int, float)):
                raise RuntimeError(f"the bare page read failed: {bare}")
            bare_times.append(bare)
        page_median = statistics.median(page_times)
        bare_median = statistics.median(bare_times)
        print(f"log_viewer_choose_to_painted_ms={page_median:.1f}")
        print(f"log_viewer_bare_page_read_ms={bare_median:.1f}")
        print(f"log_viewer_ratio={page_median / bare_median:.2f} (target <= 1.2)")
    finally:
        case.doCleanups()


if __name__ == "__main__":
    main()
