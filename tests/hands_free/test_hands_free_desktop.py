"""Voice models and hands-free listening in the real program, as a new user meets them: the
speech detector, a Piper voice and a Whisper model are downloaded from a loopback HTTPS server
(the test catalog names its addresses, a test authority signs its certificate) with progress; a
cancelled download keeps the model it would have replaced; the voice whose checksum is not pinned
is refused before any request; hands-free listening hears a played phrase; and cancelling the
turn stops both the listening and the speech; quitting mid-answer and mid-download ends at once."""

import hashlib
import http.server
import io
import json
import os
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from harness import Desktop, wait_for  # noqa: E402

NOT_PINNED = "This local voice model cannot be downloaded yet: its checksum is not pinned in this build."
CANCELLED = "Local voice model download was cancelled."
RYAN = "sherpa-piper-ryan-us-medium-int8"
RYAN_PREFIX = "vits-piper-en_US-ryan-medium-int8"


def make_authority(folder):
    """A test authority and a certificate for 127.0.0.1 that it signs; the authority's file."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quorbital test authority")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "san.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "san.ext")
    return os.path.join(folder, "ca.pem")


class ModelServer:
    """Serves `files` (path -> bytes) over HTTPS; "/stall/..." answers its head and a first chunk,
    then nothing until the server stops. Every requested path is logged."""

    def __init__(self, folder, files):
        self.files = files
        self.requests = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                if self.path.startswith("/stall/"):
                    self.send_response(200)
                    self.send_header("Content-Length", "1000000")
                    self.end_headers()
                    self.wfile.write(b"x" * 1000)
                    self.wfile.flush()
                    server.release.wait(60)
                    return
                body = server.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.httpd.server_address[1]}{path}"

    def stop(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def piper_archive(voice_folder):
    """The release archive of Ryan's voice with the generated answer voice's files inside."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:bz2") as archive:
        for source, name in (("model.onnx", "en_US-ryan-medium.onnx"), ("model.onnx.json", "en_US-ryan-medium.onnx.json"),
                             ("tokens.txt", "tokens.txt")):
            archive.add(os.path.join(voice_folder, source), arcname=f"{RYAN_PREFIX}/{name}")
    return out.getvalue()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class HandsFree(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.pactl("load-module", "module-remap-source", "master=quorbital_test.monitor",
                   "source_name=qb_microphone", "source_properties=device.description=QuorbitalTestMicrophone")
        self.pactl("set-default-source", "qb_microphone")

        folder = tempfile.mkdtemp(prefix="quorbital-models-", dir=self.desktop.dir)
        authority = make_authority(folder)
        whisper_file = os.path.join(folder, "ggml-small.bin")
        subprocess.run([os.environ["QB_WRITE_WHISPER_MODEL"], whisper_file], check=True)
        with open(whisper_file, "rb") as model:
            whisper = model.read()
        with open(os.environ["QB_SILERO_MODEL"], "rb") as model:
            detector = model.read()
        archive = piper_archive(os.environ["QB_ANSWER_VOICE"])
        self.server = ModelServer(folder, {"/whisper/ggml-small.bin": whisper, "/vad/silero_vad_v5.onnx": detector,
                                           f"/tts/{RYAN_PREFIX}.tar.bz2": archive})
        self.addCleanup(self.server.stop)
        catalog = {
            "ttsReleaseBase": self.server.url("/tts"),
            "whisper": {
                "whisper-small-multilingual": {"url": self.server.url("/whisper/ggml-small.bin"),
                                               "sha256": sha256(whisper), "size": len(whisper)},
                "whisper-base-multilingual": {"url": self.server.url("/stall/ggml-base.bin"),
                                              "sha256": sha256(b"x"), "size": 1000000},
            },
            "piper": {RYAN: {"sha256": sha256(archive), "archiveSize": len(archive)}},
            "speechDetector": {"url": self.server.url("/vad/silero_vad_v5.onnx"), "sha256": sha256(detector),
                               "size": len(detector)},
        }
        catalog_file = os.path.join(folder, "catalog.json")
        with open(catalog_file, "w") as out:
            json.dump(catalog, out)
        self.desktop.env["QUORBITAL_TEST_VOICE_CATALOG"] = catalog_file
        self.desktop.env["QUORBITAL_EXTRA_CA_FILE"] = authority
        self.models = os.path.join(self.desktop.data_dir(), "voice-models")

    def open_program(self, record_exit=False):
        self.driver = self.desktop.webdriver(record_exit=record_exit)
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 what="the interface")
        self.driver.execute_async(
            "window.__voiceEvents = [];"
            "Promise.all(['voice-model-download-progress', 'voice-auto-speech-state', 'voice-auto-transcript']"
            ".map((name) => window.__QUORBITAL__.listen(name, (event) => window.__voiceEvents.push("
            "{ event: event.event, payload: event.payload })))).then(() => done(null));")

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.desktop.env, check=True, capture_output=True)

    def events(self, name):
        return [entry["payload"] for entry in self.driver.execute("return window.__voiceEvents;")
                if entry["event"] == name]

    def start(self, command, args):
        """Invokes `command` without waiting; `finished(command)` then answers its outcome."""
        self.driver.execute(
            "window.__outcomes = window.__outcomes || {};"
            "window.__QUORBITAL__.invoke(arguments[0], arguments[1])"
            ".then((value) => { window.__outcomes[arguments[0]] = { value }; },"
            "      (error) => { window.__outcomes[arguments[0]] = { error }; });", command, args)

    def finished(self, command):
        return self.driver.execute("return (window.__outcomes || {})[arguments[0]] || null;", command)

    def play_phrase(self):
        wav = os.path.join(self.desktop.dir, "phrase.wav")
        subprocess.run(["espeak-ng", "-w", wav, "Please open the project settings and run all the tests"],
                       check=True, capture_output=True)
        subprocess.run(["paplay", "--device=quorbital_test", wav], env=self.desktop.env, check=True)

    def download(self, model_id):
        return self.driver.invoke("voice_model_download", {"modelId": model_id})

    def test_a_new_user_downloads_the_models_and_talks_hands_free(self):
        self.open_program()
        # The speech detector, with progress up to its whole size.
        self.assertEqual(self.download("speech-detector"), {"value": None})
        progress = [p for p in self.events("voice-model-download-progress") if p["modelId"] == "speech-detector"]
        self.assertTrue(progress)
        self.assertEqual(progress[-1]["percent"], 100)
        self.assertEqual(progress[-1]["receivedBytes"], progress[-1]["totalBytes"])
        self.assertTrue(os.path.isfile(os.path.join(self.models, "speech-detector", "silero_vad_v5.onnx")))

        # A Piper voice: the archive unpacked into its three files, the archive itself gone.
        self.assertEqual(self.download(RYAN), {"value": None})
        self.assertEqual(sorted(os.listdir(os.path.join(self.models, RYAN))),
                         ["en_US-ryan-medium.onnx", "en_US-ryan-medium.onnx.json", "tokens.txt"])
        self.assertTrue([p for p in self.events("voice-model-download-progress") if p["modelId"] == RYAN])

        # The selected Whisper model, verified once downloaded.
        self.assertEqual(self.download("whisper-small-multilingual"), {"value": None})
        self.assertTrue(os.path.isfile(os.path.join(self.models, "whisper-small-multilingual", ".verified")))

        # A cancelled download keeps the model folder it would have replaced.
        previous = os.path.join(self.models, "whisper-base-multilingual", "previous.bin")
        os.makedirs(os.path.dirname(previous))
        with open(previous, "w") as out:
            out.write("the previous model")
        self.start("voice_model_download", {"modelId": "whisper-base-multilingual"})
        wait_for(lambda: "/stall/ggml-base.bin" in self.server.requests, what="the stalled download")
        self.assertEqual(self.driver.invoke("voice_model_cancel_download", {"modelId": "whisper-base-multilingual"}),
                         {"value": None})
        wait_for(lambda: self.finished("voice_model_download"), timeout=2, what="the cancelled download")
        self.assertEqual(self.finished("voice_model_download"), {"error": CANCELLED})
        with open(previous) as kept:
            self.assertEqual(kept.read(), "the previous model")
        self.assertFalse(os.path.exists(os.path.join(self.models, ".whisper-base-multilingual-download")))

        # The voice without a pinned checksum is refused and nothing is requested for it.
        requested = list(self.server.requests)
        self.assertEqual(self.download("sherpa-piper-carlfm-es-low-int8"), {"error": NOT_PINNED})
        self.assertEqual(self.server.requests, requested)

        catalog = {row["modelId"]: row for row in self.driver.invoke("voice_model_catalog")["value"]}
        self.assertTrue(catalog["speech-detector"]["downloaded"])
        self.assertTrue(catalog[RYAN]["downloaded"])
        self.assertTrue(catalog["whisper-small-multilingual"]["downloaded"])

        # Hands-free: a played phrase becomes one turn.
        self.assertEqual(self.driver.invoke("voice_start_auto_monitoring", {"languages": ["en"], "pauseMs": 1000}),
                         {"value": 1})
        wait_for(lambda: any(s["state"] == "listening" for s in self.events("voice-auto-speech-state")),
                 what="listening")
        self.play_phrase()
        wait_for(lambda: any(t["isFinal"] for t in self.events("voice-auto-transcript")), timeout=60,
                 what="the final transcript")
        states = [s["state"] for s in self.events("voice-auto-speech-state")]
        self.assertLess(states.index("speech"), states.index("transcribing"))
        final = [t for t in self.events("voice-auto-transcript") if t["isFinal"]][0]
        self.assertEqual(final["utteranceId"], 1)

        # Cancelling the turn while the answer plays stops the answer and the listening.
        self.assertEqual(self.driver.invoke("voice_set_auto_monitoring_paused", {"paused": False}), {"value": None})
        self.start("voice_speak", {"text": "Here is the answer.", "speed": 1.0})
        time.sleep(2)
        self.assertIsNone(self.finished("voice_speak"), "the answer is still playing")
        cancelled_at = time.monotonic()
        self.assertEqual(self.driver.invoke("voice_cancel_turn"), {"value": None})
        wait_for(lambda: self.finished("voice_speak"), timeout=2, what="the stopped answer")
        self.assertEqual(self.finished("voice_speak"), {"value": None})
        self.assertLess(time.monotonic() - cancelled_at, 2.0)
        wait_for(lambda: self.events("voice-auto-speech-state")[-1]["state"] == "stopped", timeout=2,
                 what="the stopped monitor")

    def test_quitting_mid_answer_and_mid_download_ends_within_two_seconds(self):
        self.open_program(record_exit=True)
        self.assertEqual(self.download(RYAN), {"value": None})
        self.assertEqual(self.download("whisper-small-multilingual"), {"value": None})
        self.assertEqual(self.driver.invoke("voice_start_auto_monitoring", {"languages": ["en"]}), {"value": 1})
        self.start("voice_model_download", {"modelId": "whisper-base-multilingual"})
        wait_for(lambda: "/stall/ggml-base.bin" in self.server.requests, what="the stalled download")
        self.start("voice_speak", {"text": "Here is the answer.", "speed": 1.0})
        time.sleep(2)
        self.assertIsNone(self.finished("voice_speak"), "the answer is still playing")
        quit_at = time.monotonic()
        self.driver.close_window()
        status = wait_for(self.desktop.recorded_exit_status, timeout=10, what="the program's exit")
        self.assertLess(time.monotonic() - quit_at, 2.0)
        self.assertEqual(status, "0")
        log = self.desktop.log_text()
        self.assertIn("Exiting: stopping the voice services", log)
        self.assertIn("Exited cleanly", log)


if __name__ == "__main__":
    unittest.main()
