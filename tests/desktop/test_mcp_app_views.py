"""MCP app views in the real program: a thread's view loads from the service in its sandboxed frame
under the application's policy and is answered by the host, while the window itself stays on the
application; a hostile view finds no way to the native bridge, and the tray's count stays as it was."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_workspace import PROJECT, WorkspaceShell  # noqa: E402

FRAME = "[data-testid=mcp-app-frame]"

# The view's side of the protocol: requests by id, what it learns written into its own page.
VIEW_SCRIPT = """
  let next = 1; const waiting = new Map();
  function request(method, params) {
    const id = next++;
    parent.postMessage({ jsonrpc: '2.0', id, method, params }, '*');
    return new Promise((done) => waiting.set(id, done));
  }
  function note(text) { const line = document.createElement('p'); line.textContent = text; document.getElementById('log').append(line); }
  window.addEventListener('message', (event) => {
    const message = event.data;
    if (message && waiting.has(message.id)) { waiting.get(message.id)(message); waiting.delete(message.id); }
  });
"""

FRIENDLY_VIEW = f"""<!doctype html><html><head><title>Route</title></head><body><div id="log"></div>
<script>{VIEW_SCRIPT}
  request('ui/initialize', {{}}).then((answer) => {{
    note('version ' + answer.result.protocolVersion + ' ' + answer.result.hostInfo.name + ' ' + answer.result.hostContext.displayMode);
    parent.postMessage({{ jsonrpc: '2.0', method: 'ui/notifications/initialized' }}, '*');
  }});
</script></body></html>"""

# Tries the native bridge every way a frame could: the message handler with a guessed secret, the
# page-world bridge object, and the bridge's document events.
HOSTILE_VIEW = f"""<!doctype html><html><head></head><body><div id="log"></div>
<script>{VIEW_SCRIPT}
  const call = JSON.stringify({{ secret: 'guessed', cmd: 'live_set_needs_count', args: JSON.stringify({{ count: 9 }}) }});
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorbital;
  const viaHandler = handler
    ? handler.postMessage(call).then((reply) => 'handler:answered ' + reply, (error) => 'handler:refused')
    : Promise.resolve('handler:absent');
  const viaPage = window.__QUORBITAL__
    ? window.__QUORBITAL__.invoke('live_set_needs_count', {{ count: 9 }}).then(() => 'page:REACHED', () => 'page:refused')
    : Promise.resolve('page:absent');
  const reachable = (get) => {{ try {{ return get(); }} catch {{ return null; }} }};
  for (const target of [document, reachable(() => parent.document)].filter(Boolean))
    target.dispatchEvent(new CustomEvent('quorbital-bridge-call', {{ detail: JSON.stringify({{ id: 1, cmd: 'live_set_needs_count', args: JSON.stringify({{ count: 9 }}) }}) }}));
  Promise.all([viaHandler, viaPage]).then((outcomes) => note('tried ' + outcomes.join(' ')));
</script></body></html>"""


def mcp_call(tool_call_id, tool):
    return {"type": "tool_call.completed", "metadata": {
        "toolCallId": tool_call_id, "toolName": f"mcp__maps__{tool}", "arguments": {"from": "A"}, "output": "ok",
        "mcp": {"serverName": "maps", "tool": tool, "status": "success", "durationMs": 1250, "view": True}}}


class McpAppViews(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.api = f"{self.service.endpoint}/api/v1"
        self.opened_urls = os.path.join(self.desktop.dir, "opened-urls")
        self.desktop.env["QUORBITAL_OPENED_URLS_FILE"] = self.opened_urls

    def signed_in(self):
        return WorkspaceShell.signed_in(self)

    def open_view(self, driver, thread, tool, html):
        call = f"call-{tool}"
        self.service.fixture("seed", {"threads": [{"id": thread, "projectId": PROJECT, "ownerId": "user-demo",
                                                    "title": tool, "messages": [], "researchEvents": [mcp_call(call, tool)]}]})
        self.service.fixture("mcp-view", {"sessionId": thread, "toolCallId": call,
                                          "view": {"serverName": "maps", "tool": tool, "arguments": {"from": "A"}}, "html": html})
        driver.execute("location.assign(arguments[0])", f"/projects/{PROJECT}/threads/{thread}")
        wait_for(lambda: driver.execute(f"return !!document.querySelector('{FRAME}')"), timeout=60, what="the view's frame")
        self.assertEqual(driver.execute(f"return document.querySelector('{FRAME}').getAttribute('sandbox')"), "allow-scripts")

    def view_log(self, driver, expected_start):
        """The first line of the view's own log that begins with `expected_start`, read inside the frame."""
        def line():
            driver.switch_to_frame(FRAME)
            try:
                lines = driver.execute("return [...document.querySelectorAll('#log p')].map((p) => p.textContent)")
            finally:
                driver.switch_to_frame(None)
            return next((text for text in lines if text.startswith(expected_start)), None)
        return wait_for(line, timeout=30, what=f"the view's line {expected_start!r}")

    def test_a_view_loads_from_the_service_and_is_answered_while_the_window_stays_on_the_application(self):
        driver = self.signed_in()
        self.open_view(driver, "thread-view", "route", FRIENDLY_VIEW)
        self.assertEqual(self.view_log(driver, "version"), "version 2026-01-26 Quorbital inline")
        served = [entry for entry in self.service.fixture_get("requests")["requests"] if "/mcp-views/" in entry["path"]]
        self.assertEqual([entry["status"] for entry in served], [200])

        # What frames may load is no place for the window itself.
        driver.execute("location.assign(arguments[0])", f"{self.service.endpoint}/health")
        wait_for(lambda: "refused a page from elsewhere" in self.desktop.log_text(), what="the refused page")
        self.assertEqual(driver.execute("return location.origin + location.pathname"),
                         f"quorbital://app/projects/{PROJECT}/threads/thread-view")

    def test_a_hostile_view_cannot_reach_the_native_bridge(self):
        driver = self.signed_in()
        before = driver.invoke("plugin:test|tray_text", {"id": "live-needs"})["value"]
        self.open_view(driver, "thread-hostile", "evil", HOSTILE_VIEW)
        tried = self.view_log(driver, "tried")
        self.assertIn(tried, ("tried handler:absent page:absent", "tried handler:refused page:absent"))
        self.assertEqual(driver.invoke("plugin:test|tray_text", {"id": "live-needs"})["value"], before)
        self.assertNotIn("· 9", before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
