"""The real program in a real window: embedded interface, bridge, events and exit."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, pass_first_start, read_text, stop, wait_for  # noqa: E402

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
            ("voice_model_download", {"modelId": "whisper-tiny-en"},
             {"error": "`voice_model_download` is not available in this build yet."}),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(self.driver.invoke(command, args), expected)
        status = self.driver.invoke("service_status")["value"]
        self.assertEqual((status["installed"], status["running"], status["apiResponding"]), (False, False, False))

    def test_a_frame_cannot_reach_native_commands(self):
        self.wait_for_page()
        answer = self.driver.execute_async("""
            const frame = document.createElement('iframe');
            frame.src = '/';
            frame.addEventListener('load', () => {
              const inner = frame.contentWindow;
              const handler = inner.webkit && inner.webkit.messageHandlers.quorbital;
              const message = JSON.stringify({ secret: 'guess', cmd: 'voice_set_speech_ducked', args: '{"ducked":true}' });
              inner.eval('window.webkit.messageHandlers.quorbital.postMessage(' + JSON.stringify(message) + ')')
                .then((reply) => done({ reply, ownBridge: typeof inner.__QUORBITAL__, handler: !!handler }),
                      (error) => done({ error: String(error), ownBridge: typeof inner.__QUORBITAL__ }));
            }, { once: true });
            document.body.appendChild(frame);
        """)
        self.assertEqual(answer["ownBridge"], "undefined")
        self.assertIn('"ok":false', answer.get("reply", ""))
        self.assertIn("refused", answer["reply"])
        self.assertIn("Refused a bridge message", wait_for(self.desktop.log_text, what="the log"))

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

    def test_sigterm_ends_with_status_zero_after_the_exit_handler(self):
        with Desktop() as desktop:
            program = desktop.launch("--test-mode")
            wait_for(lambda: "first_paint_wall_ms=" in read_text(program.out_path), what="the first paint")
            os.kill(program.pid, signal.SIGTERM)
            self.assertEqual(program.wait(20), 0)
            self.assertIn("Exited cleanly", desktop.log_text())

    def test_closing_the_main_window_ends_with_status_zero(self):
        with Desktop() as desktop:
            driver = desktop.webdriver(record_exit=True)
            wait_for(lambda: driver.execute("return document.readyState === 'complete'"), what="the page")
            driver.close_window()
            status = wait_for(desktop.recorded_exit_status, what="the program's exit")
            self.assertEqual(status, "0")
            self.assertIn("Exited cleanly", desktop.log_text())

if __name__ == "__main__":
    unittest.main(verbosity=2)
