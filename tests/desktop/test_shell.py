"""The real program in a real window: embedded interface, bridge, events and exit."""

import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, library_complaints, pass_first_start, read_text, stop, wait_for  # noqa: E402

COLLECT_PROBES = """
window.__probes = [];
window.__QUORBITAL__.listen('test-probe-seen', (event) => window.__probes.push(event.payload))
  .then(() => done(true), (error) => done(String(error)));
"""


class EmbeddedInterface(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.driver = self.desktop.webdriver()

    def wait_for_page(self):
        pass_first_start(self.driver)

    def test_the_first_page_is_served_from_the_embedded_assets(self):
        self.wait_for_page()
        self.assertEqual(self.driver.execute("return location.pathname"), "/auth/login")
        text = self.driver.execute("return document.body.innerText")
        self.assertIn("Quorbital", text)
        self.assertEqual(self.driver.execute("return window.__NUXT__.config.public.version"), "0.0.1-rc.83")
        self.assertTrue(self.driver.execute("return window.isQuorbitalDesktop === true"))

    def test_invoke_answers_values_and_error_sentences(self):
        self.wait_for_page()
        cases = [
            ("voice_set_speech_ducked", {"ducked": True}, {"value": None}),
            ("live_show", {}, {"error": "invalid args `expanded` for command `live_show`: "
                                        "command live_show missing required key expanded"}),
            ("Live_show", {"expanded": True}, {"error": "Command Live_show not found"}),
            ("voice_model_cancel_download", {"modelId": "whisper-tiny-en"},
             {"error": "No download is active for that local voice model."}),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(self.driver.invoke(command, args), expected)
        status = self.driver.invoke("service_status")["value"]
        self.assertEqual((status["installed"], status["running"], status["apiResponding"]), (False, False, False))

    def add_frame(self, attributes):
        """Adds an iframe with `attributes` to the page and waits until it has loaded."""
        self.assertTrue(self.driver.execute_async("""
            const frame = document.createElement('iframe');
            for (const [name, value] of Object.entries(arguments[0])) frame.setAttribute(name, value);
            frame.addEventListener('load', () => done(true), { once: true });
            document.body.appendChild(frame);
        """, attributes))

    def collect_frame_probes(self):
        self.assertTrue(self.driver.execute_async("""
            window.__frameProbes = [];
            window.__QUORBITAL__.listen('frame-probe', (event) => window.__frameProbes.push(event.payload))
              .then(() => done(true), (error) => done(String(error)));
        """))

    def test_a_sandboxed_frame_with_scripts_sees_no_handler_and_reaches_nothing(self):
        self.wait_for_page()
        self.collect_frame_probes()
        self.add_frame({"sandbox": "allow-scripts", "srcdoc": "<p>service content</p>", "data-probe": "sandboxed"})
        self.driver.switch_to_frame("iframe[data-probe=sandboxed]")
        seen = self.driver.execute("""
            const call = { id: 1, cmd: 'plugin:event|emit', args: '{"event":"frame-probe","payload":"frame"}' };
            const tries = {};
            const attempt = (name, action) => {
              try { action(); tries[name] = 'ran'; } catch (error) { tries[name] = error.name; }
            };
            attempt('parent document', () => parent.document.dispatchEvent(
              new CustomEvent('quorbital-bridge-call', { detail: JSON.stringify(call) })));
            attempt('window message', () => parent.postMessage(JSON.stringify(call), '*'));
            attempt('own document', () => document.dispatchEvent(
              new CustomEvent('quorbital-bridge-call', { detail: JSON.stringify(call) })));
            const handlers = window.webkit && window.webkit.messageHandlers;
            return { handler: typeof (handlers && handlers.quorbital), bridge: typeof window.__QUORBITAL__,
                     origin: String(window.origin), tries };
        """)
        self.driver.switch_to_frame(None)
        self.assertEqual((seen["handler"], seen["bridge"], seen["origin"]), ("undefined", "undefined", "null"))
        self.assertEqual(seen["tries"]["parent document"], "SecurityError")
        time.sleep(0.5)
        self.assertEqual(self.driver.execute("return window.__frameProbes"), [])
        # The interface's own calls still work.
        self.assertEqual(self.driver.invoke("plugin:event|emit", {"event": "frame-probe", "payload": "page"}),
                         {"value": None})
        wait_for(lambda: self.driver.execute("return window.__frameProbes") == ["page"], what="the page's own event")

    def test_a_same_origin_frame_gets_no_handler_and_no_bridge_of_its_own(self):
        self.wait_for_page()
        self.add_frame({"src": "/", "data-probe": "same-origin"})
        seen = self.driver.execute("""
            const inner = document.querySelector('iframe[data-probe=same-origin]').contentWindow;
            const handlers = inner.webkit && inner.webkit.messageHandlers;
            return { handler: typeof (handlers && handlers.quorbital), bridge: typeof inner.__QUORBITAL__,
                     pageHandler: typeof (window.webkit && window.webkit.messageHandlers.quorbital) };
        """)
        self.assertEqual(seen, {"handler": "undefined", "bridge": "undefined", "pageHandler": "undefined"})

    def test_page_wrappers_of_json_and_post_message_never_see_the_secret(self):
        self.wait_for_page()
        answer = self.driver.execute_async("""
            const seen = [];
            const record = (value) => { try { seen.push(String(value)); } catch { seen.push('?'); } };
            const stringify = JSON.stringify;
            JSON.stringify = function (...args) { const text = stringify.apply(this, args); record(text); return text; };
            Object.defineProperty(Object.prototype, 'toJSON', {
              configurable: true, value() { record(Object.keys(this)); return this; } });
            const handlerType = window.UserMessageHandler || (window.webkit && Object.getPrototypeOf(
              window.webkit.messageHandlers['quorbital-echo']).constructor);
            const post = handlerType.prototype.postMessage;
            handlerType.prototype.postMessage = function (message) { record(message); return post.call(this, message); };
            const restore = () => {
              JSON.stringify = stringify;
              delete Object.prototype.toJSON;
              handlerType.prototype.postMessage = post;
            };
            window.__QUORBITAL__.invoke('plugin:test|echo', { text: 'wrapped', n: 2 })
              .then((value) => { restore(); done({ value, seen }); },
                    (error) => { restore(); done({ error: String(error), seen }); });
        """)
        self.assertEqual(answer.get("value"), {"text": "wrapped", "n": 2})
        self.assertTrue(any("wrapped" in text for text in answer["seen"]), answer["seen"])
        for text in answer["seen"]:
            self.assertNotIn("secret", text)
            self.assertIsNone(re.search("[0-9a-f]{64}", text), text)
        self.assertNotIn("Refused a bridge message", self.desktop.log_text())

    def test_an_inline_script_outside_the_build_does_not_run(self):
        self.wait_for_page()
        ran = self.driver.execute_async("""
            window.__injected = false;
            const script = document.createElement('script');
            script.textContent = 'window.__injected = true;';
            document.head.appendChild(script);
            setTimeout(() => done(window.__injected), 200);
        """)
        self.assertFalse(ran)

    def test_events_reach_every_window_or_only_the_named_one(self):
        self.wait_for_page()
        self.assertTrue(self.driver.execute_async(COLLECT_PROBES))
        self.assertEqual(self.driver.invoke("plugin:test|open_window", {"label": "live"}), {"value": None})

        def probes_after(send):
            self.driver.execute("window.__probes = []")
            self.driver.execute_async(send + ".then(() => done(true))")
            time.sleep(0.5)
            return sorted((probe["window"], probe["payload"]) for probe in self.driver.execute("return window.__probes"))

        wait_for(lambda: ("live", 0) in probes_after("window.__QUORBITAL__.emit('test-probe', 0)"),
                 what="the second window's bridge")
        self.assertEqual(probes_after("window.__QUORBITAL__.emit('test-probe', 1)"), [("live", 1), ("main", 1)])
        self.assertEqual(probes_after("window.__QUORBITAL__.emitTo('live', 'test-probe', 2)"), [("live", 2)])

    def test_a_listener_with_a_target_ignores_events_to_every_window(self):
        self.wait_for_page()
        seen = self.driver.execute_async("""
            const seen = [];
            const bridge = window.__QUORBITAL__;
            bridge.listen('targeted', (event) => seen.push(event.payload), { target: 'main' })
              .then(() => bridge.emit('targeted', 'to-all'))
              .then(() => bridge.emitTo('main', 'targeted', 'to-main'))
              .then(() => setTimeout(() => done(seen), 300));
        """)
        self.assertEqual(seen, ["to-main"])


class Restart(unittest.TestCase):
    def test_a_credential_written_before_a_restart_is_read_after_it(self):
        name = "service-session-token:00000000-0000-4000-8000-000000000001"
        with Desktop() as desktop:
            first = desktop.webdriver()
            wait_for(lambda: first.execute("return !!window.__QUORBITAL__"), what="the bridge")
            self.assertEqual(first.invoke("write_auth_credential", {"name": name, "value": "qbs_token"}),
                             {"value": None})
            first.quit()
            second = desktop.webdriver()
            wait_for(lambda: second.execute("return !!window.__QUORBITAL__"), what="the bridge")
            self.assertEqual(second.invoke("read_auth_credential", {"name": name}), {"value": "qbs_token"})
            self.assertNotIn("qbs_token", desktop.log_text())


class Lifecycle(unittest.TestCase):
    def test_the_start_chime_plays_through_the_sound_server(self):
        with Desktop() as desktop:
            program = desktop.launch("--test-mode")
            self.assertIn("Played alert sound", wait_for(
                lambda: "Played alert sound" in desktop.log_text() and desktop.log_text(), what="the chime"))
            stop_status = stop(program)
            self.assertEqual(stop_status, 0)
            self.assertEqual(library_complaints(read_text(program.err_path)), [])

    def test_sigterm_ends_with_status_zero_after_the_exit_handler(self):
        with Desktop() as desktop:
            program = desktop.launch("--test-mode")
            wait_for(lambda: "first_paint_wall_ms=" in read_text(program.out_path), what="the first paint")
            os.kill(program.pid, signal.SIGTERM)
            self.assertEqual(program.wait(20), 0)
            self.assertIn("Exited cleanly", desktop.log_text())
            self.assertEqual(library_complaints(read_text(program.err_path)), [])

    def test_closing_the_main_window_ends_with_status_zero(self):
        with Desktop() as desktop:
            driver = desktop.webdriver(record_exit=True)
            wait_for(lambda: driver.execute("return document.readyState === 'complete'"), what="the page")
            driver.close_window()
            status = wait_for(desktop.recorded_exit_status, what="the program's exit")
            self.assertEqual(status, "0")
            self.assertIn("Exited cleanly", desktop.log_text())
            self.assertEqual(library_complaints(read_text(desktop.program_errors_path())), [])

if __name__ == "__main__":
    unittest.main(verbosity=2)
