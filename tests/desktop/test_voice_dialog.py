"""A spoken conversation in the real program: the Live window's page, the push-to-talk shortcut and
the native voice commands behind it, against a reference service."""

import array
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402
from test_live import XWindows  # noqa: E402

PROFILE_ID = "7c2e9a41-5d3b-4f6a-8e1c-2b9d0f4a6e37"
SHORTCUT = "Ctrl+Alt+L"
THREAD = "thread-voice"
WHISPER = "whisper-small-multilingual"
VOICE = "sherpa-piper-ryan-us-medium-int8"
VOICE_FILE = "en_US-ryan-medium.onnx"
ANSWER = ["Here is the first part of the answer.", "Here is the second part of it.", "And this is the last part."]


def send_heard(test, script, monitor, utterance, text):
    """The monitor's speech state, then its final transcript, as the native side sends them."""
    test.assertTrue(test.driver.execute_async(script, "voice-auto-speech-state",
                                              {"monitorId": monitor, "utteranceId": utterance, "state": "speech"}))
    test.assertTrue(test.driver.execute_async(script, "voice-auto-transcript", {
        "monitorId": monitor, "utteranceId": utterance, "text": text, "isFinal": True, "error": None}))


class LivePageDriving:
    """Signs in and reaches the Live window's page; needs `desktop`, `service` and `driver`."""

    def endpoint(self):
        return f"{self.service.endpoint}/api/v1"

    def sign_in(self, audio):
        token = self.service.fixture("session", {"action": "issue"})["token"]
        stored = self.driver.invoke("write_auth_credential", {"name": f"service-session-token:{PROFILE_ID}", "value": token})
        self.assertNotIn("error", stored)
        self.service.fixture("seed", {"threads": [{"id": THREAD, "projectId": "project-demo", "title": "Release notes", "messages": []}]})
        registry = {"profiles": [{"id": PROFILE_ID, "name": "Lab", "kind": "remote", "remoteType": "personal",
                                  "endpoint": self.endpoint(), "activeTeamId": "team-demo"}],
                    "activeProfileId": PROFILE_ID}
        config_key = "quorbital:user-ui-config:v1:" + urllib.parse.quote(f"{self.endpoint()}:user-demo", safe="")
        target = {"sessionId": THREAD, "projectId": "project-demo", "title": "Release notes"}
        self.driver.execute(
            "localStorage.setItem('quorbital-service-profiles-v1', arguments[0]);"
            "localStorage.setItem(arguments[1], arguments[2]);"
            "localStorage.setItem('quorbital:live-target:v1:current', arguments[3]);"
            "location.replace('/projects')",
            json.dumps(registry), config_key, json.dumps({"audio": audio}), json.dumps(target))
        wait_for(lambda: self.driver.execute("return !!document.querySelector('[data-testid=notification-bell]')"),
                 timeout=60, what="the signed-in workspace")

    def run_in_live(self, script):
        answer = self.driver.invoke("plugin:test|run_script", {"label": "live", "script": script})
        self.assertIn("value", answer, answer)
        return answer["value"]

    def live_text(self, test_id):
        return self.run_in_live(f"return document.querySelector('[data-testid={test_id}]')?.innerText ?? null")

    def live_path(self):
        return self.run_in_live("return location.pathname")

    def wait_for_live_page(self):
        wait_for(lambda: self.driver.invoke("plugin:test|run_script", {
            "label": "live", "script": "return !!document.querySelector('[data-testid=live-panel]')"}).get("value"),
            timeout=60, what="the Live page")

    def tap_shortcut(self):
        subprocess.run(["xdotool", "key", "ctrl+alt+l"], env=self.desktop.env, check=True, timeout=20)

    def voice_requests(self):
        return [request for request in self.service.fixture_get("requests")["requests"] if request["path"].startswith("/api/v1/voice/")]


class VoiceDialog(LivePageDriving, unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")

    def test_signed_out_the_live_window_says_to_sign_in_in_the_main_window(self):
        self.assertEqual(self.driver.invoke("live_talk"), {"value": None})
        self.wait_for_live_page()
        self.assertEqual(self.live_path(), "/live")
        caption = wait_for(lambda: self.live_text("live-caption"), what="the caption")
        self.assertEqual(caption.strip(), "Sign in to Quorbital in its main window first.")

    def test_a_tap_of_the_shortcut_begins_a_dialog_that_asks_for_the_models_first(self):
        self.sign_in({"enabled": True, "liveShortcut": SHORTCUT, "voiceSounds": False})
        wait_for(lambda: self.driver.invoke("live_set_shortcut", {"accelerator": SHORTCUT}) == {"value": None},
                 what="the shortcut registered")
        self.tap_shortcut()
        self.wait_for_live_page()
        caption = wait_for(lambda: (text := self.live_text("live-caption")) and "Download" in text and text,
                           timeout=60, what="the models message")
        self.assertEqual(caption.strip(), "Download the speech models in Settings › Voice before talking live.")
        self.assertEqual(self.live_text("live-state").strip(), "Voice stopped")
        self.assertEqual(self.voice_requests(), [])


# Collects, in the main window, what the native side sends every window about listening and speech.
COLLECT_VOICE_EVENTS = """
window.__voice = { states: [], transcripts: [], speech: [] };
Promise.all([
  window.__QUORBITAL__.listen('voice-auto-speech-state', (event) => window.__voice.states.push(event.payload)),
  window.__QUORBITAL__.listen('voice-auto-transcript', (event) => window.__voice.transcripts.push(event.payload)),
  window.__QUORBITAL__.listen('voice-speech-queue-event', (event) => window.__voice.speech.push(event.payload)),
]).then(() => done(true), (error) => done(String(error)));
"""

# Notes, in the Live page, the texts it hands the speech queue.
WATCH_QUEUED_SPEECH = """
if (window.__queued) return true;
window.__queued = [];
document.addEventListener('quorbital-bridge-call', (event) => {
  const call = JSON.parse(String(event.detail));
  if (call.cmd !== 'voice_enqueue_speech') return;
  const args = JSON.parse(call.args);
  window.__queued.push({ text: args.text, messageId: args.messageId });
}, true);
return true;
"""

# What the monitor sends when it hears speech and when it has recognised it, as the native side
# shapes those events, to the Live window through the program's event bus.
SEND_TO_LIVE = """
window.__QUORBITAL__.emitTo('live', arguments[0], arguments[1]).then(() => done(true), (error) => done(String(error)));
"""


class SinkRecorder:
    """Records the test sink's monitor (what the program plays) at 16 kHz mono."""

    RATE = 16_000
    BLOCK = 160  # 10 ms

    def __init__(self, env):
        self.samples = array.array("h")
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", "--device=quorbital_test.monitor", "--format=s16le", f"--rate={self.RATE}", "--channels=1",
             "--latency-msec=20", "--raw"], stdout=subprocess.PIPE, env=env)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while chunk := self.process.stdout.read1(640):
            with self.lock:
                self.samples.frombytes(chunk[: len(chunk) - len(chunk) % 2])

    def length(self):
        with self.lock:
            return len(self.samples)

    def loud_since(self, start, level=0.02):
        """Whether any 10 ms block recorded from sample `start` on is above `level` of full scale."""
        with self.lock:
            part = self.samples[start:]
        for block in range(0, len(part) - self.BLOCK + 1, self.BLOCK):
            piece = part[block:block + self.BLOCK]
            if math.sqrt(sum(x * x for x in piece) / self.BLOCK) / 32768 > level:
                return True
        return False

    def close(self):
        self.process.terminate()
        self.process.wait(5)
        self.process.stdout.close()


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class SpokenDialog(LivePageDriving):
    """The real program with voice models in place, a recorder on the sound server's sink and the
    microphone that `use_microphone` chooses.

    The generated recogniser turns no chosen words into text: a question comes from the test as
    the monitor's "speech" and final transcript, shaped as the native side sends them and carried
    by the program's event bus to the Live window. Everything after that is the program's own: the
    engine, the turn on the service, synthesis and playback."""

    # The phrase a generated recogniser hears in any speech; None keeps the one that hears no words.
    HEARD = None

    def use_microphone(self):
        raise NotImplementedError

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.use_microphone()
        self.place_models()
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")
        self.recorder = SinkRecorder(self.desktop.env)
        self.addCleanup(self.recorder.close)

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.desktop.env, check=True, capture_output=True)

    def place_models(self):
        """The models as a download leaves them: a generated recogniser, the speech detector and a
        generated voice that says ten seconds of recorded speech for every sentence."""
        models = os.path.join(self.desktop.data_dir(), "voice-models")
        whisper = os.path.join(models, WHISPER, "ggml-small.bin")
        os.makedirs(os.path.dirname(whisper))
        phrase = ["--phrase", self.HEARD] if self.HEARD else []
        subprocess.run([os.environ["QB_WRITE_WHISPER_MODEL"], *phrase, whisper], check=True)
        voice = os.path.join(models, VOICE)
        os.makedirs(voice)
        answer_voice = os.environ["QB_ANSWER_VOICE"]
        shutil.copyfile(os.path.join(answer_voice, "model.onnx"), os.path.join(voice, VOICE_FILE))
        shutil.copyfile(os.path.join(answer_voice, "model.onnx.json"), os.path.join(voice, VOICE_FILE + ".json"))
        shutil.copyfile(os.path.join(answer_voice, "tokens.txt"), os.path.join(voice, "tokens.txt"))
        detector = os.path.join(models, "speech-detector", "silero_vad_v5.onnx")
        os.makedirs(os.path.dirname(detector))
        shutil.copyfile(os.environ["QB_SILERO_MODEL"], detector)
        unused = "https://127.0.0.1:9/unused"
        catalog = os.path.join(self.desktop.dir, "voice-catalog.json")
        with open(catalog, "w") as out:
            json.dump({"whisper": {WHISPER: {"url": unused, "sha256": sha256_of(whisper), "size": os.path.getsize(whisper)}},
                       "speechDetector": {"url": unused, "sha256": sha256_of(detector), "size": os.path.getsize(detector)}}, out)
        self.desktop.env["QUORBITAL_TEST_VOICE_CATALOG"] = catalog

    def voice_events(self, kind):
        return self.driver.execute("return window.__voice[arguments[0]]", kind)

    def monitor_id(self):
        states = self.voice_events("states")
        return states[-1]["monitorId"] if states else None

    def hear(self, utterance, text):
        """The monitor hears speech, then sends what it recognised."""
        send_heard(self, SEND_TO_LIVE, self.monitor_id(), utterance, text)

    def live_state(self):
        return (self.live_text("live-state") or "").strip()

    def queued(self):
        return self.run_in_live("return window.__queued")

    def turns(self):
        return [request for request in self.voice_requests() if request["path"].endswith("/turns")]

    def ended(self, message_ids):
        statuses = {event["messageId"]: event["status"] for event in self.voice_events("speech")}
        return [statuses.get(message_id) for message_id in message_ids]

    def quiet_sink(self):
        """Waits for the start-up chime to have played and the sink to be quiet; answers where the
        recording is then."""
        wait_for(lambda: "Played alert sound" in self.desktop.log_text(), timeout=60, what="the start-up chime")
        wait_for(lambda: not self.recorder.loud_since(self.recorder.length() - SinkRecorder.RATE // 2), timeout=30,
                 what="silence on the sink")
        return self.recorder.length()

    def start_talking(self):
        self.sign_in({"enabled": True, "liveShortcut": "off", "voiceSounds": False, "talkOver": "always",
                      "pauseBeforeAnswer": "short"})
        self.assertTrue(self.driver.execute_async(COLLECT_VOICE_EVENTS))
        self.assertEqual(self.driver.invoke("live_talk"), {"value": None})
        self.wait_for_live_page()
        self.assertTrue(self.run_in_live(WATCH_QUEUED_SPEECH))
        wait_for(lambda: self.live_state() == "Listening" and self.monitor_id() is not None, timeout=120,
                 what="the dialog listening")

    def ask_and_hear_the_answer(self):
        """Asks the question; answers the ids of the answer's pieces once it plays on the sink."""
        quiet_from = self.quiet_sink()
        self.service.fixture("voice-answer", {"steps": [{"delta": " ".join(ANSWER)}]})
        self.hear(9001, "What changed in the release?")
        wait_for(lambda: len(self.queued()) == len(ANSWER), timeout=60, what="the answer queued for speech")
        self.assertEqual([piece["text"] for piece in self.queued()], ANSWER)
        wait_for(lambda: self.live_state().startswith("Speaking"), timeout=60, what="the chip reading Speaking")
        wait_for(lambda: self.recorder.loud_since(quiet_from), timeout=120, what="the answer on the sink")
        return [piece["messageId"] for piece in self.queued()]


class SpokenStopAndContinue(SpokenDialog, unittest.TestCase):
    """A spoken answer stopped and resumed by what the monitor hears; the microphone is a silent
    source, so the monitor hears only what the test sends."""

    def use_microphone(self):
        self.pactl("load-module", "module-null-sink", "sink_name=qb_quiet")
        self.pactl("set-default-source", "qb_quiet.monitor")

    def test_stop_silences_the_answer_and_continue_plays_the_rest_again(self):
        self.start_talking()
        first_round = self.ask_and_hear_the_answer()

        self.hear(9002, "stop")
        wait_for(lambda: None not in self.ended(first_round), timeout=60, what="the answer's pieces to end")
        self.assertEqual(self.ended(first_round), ["cancelled"] * len(ANSWER))
        wait_for(lambda: self.live_state() == "Listening", timeout=60, what="the dialog listening after the stop")
        # The sink falls silent once what was already handed to the sound server has played out.
        wait_for(lambda: not self.recorder.loud_since(self.recorder.length() - SinkRecorder.RATE // 2), timeout=30,
                 what="silence on the sink")

        silent_from = self.recorder.length()
        self.hear(9003, "continue")
        wait_for(lambda: len(self.queued()) == 2 * len(ANSWER), timeout=60, what="the rest queued again")
        self.assertEqual([piece["text"] for piece in self.queued()[len(ANSWER):]], ANSWER)
        wait_for(lambda: self.live_state().startswith("Speaking"), timeout=60, what="the chip reading Speaking again")
        wait_for(lambda: self.recorder.loud_since(silent_from), timeout=120, what="the answer on the sink again")
        # Neither word reached the service as a question.
        self.assertEqual([request["body"]["recognizedText"] for request in self.turns()], ["What changed in the release?"])



class VoiceSample(SpokenDialog, unittest.TestCase):
    """Settings › Voice plays the chosen voice's sample on the sound server."""

    def use_microphone(self):
        pass

    def orb(self):
        return self.driver.execute(
            "const orb = document.querySelector(`[data-testid='voice-card-${arguments[0]}'] [role=radio]`);"
            "return orb && { label: orb.getAttribute('aria-label'), playing: orb.classList.contains('voice-orb-playing') }",
            VOICE)

    def test_use_and_hear_plays_the_voice_sample_on_the_sink(self):
        self.sign_in({"enabled": True, "liveShortcut": "off", "voiceSounds": False})
        self.driver.execute("document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push('/settings/voice')")
        orb = wait_for(self.orb, timeout=60, what="the voice's card")
        self.assertEqual(orb["label"], "Use and hear Ryan (US English, medium quality)")
        quiet_from = self.quiet_sink()
        self.driver.execute("document.querySelector(`[data-testid='voice-card-${arguments[0]}'] [role=radio]`).click()", VOICE)
        wait_for(lambda: self.recorder.loud_since(quiet_from), timeout=120, what="the sample on the sink")
        wait_for(lambda: not self.orb()["playing"], timeout=120, what="the sample's end")


# Notes, in the Live page, the arguments it opens the hands-free monitor with.
WATCH_MONITOR_START = """
window.__monitorStarts = [];
document.addEventListener('quorbital-bridge-call', (event) => {
  const call = JSON.parse(String(event.detail));
  if (call.cmd === 'voice_start_auto_monitoring') window.__monitorStarts.push(JSON.parse(call.args));
}, true);
return true;
"""


class LiveVocabulary(SpokenDialog, unittest.TestCase):
    """The Live window hands the monitor the vocabulary of the project the main window shows."""

    def use_microphone(self):
        self.pactl("load-module", "module-null-sink", "sink_name=qb_quiet")
        self.pactl("set-default-source", "qb_quiet.monitor")

    def test_the_monitor_starts_with_the_projects_note_titles_and_terms(self):
        self.service.fixture("knowledge", {"notes": [{"projectId": "project-demo", "title": "Ledger: rounding rules"}]})
        self.sign_in({"enabled": True, "liveShortcut": "off", "voiceSounds": False})
        self.assertTrue(self.driver.execute_async(COLLECT_VOICE_EVENTS))
        self.driver.execute("document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(arguments[0])",
                            f"/projects/project-demo/threads/{THREAD}")
        wait_for(lambda: self.driver.execute("return localStorage.getItem('quorbital:live-project:v1')"), timeout=60,
                 what="the project the main window shows")
        # A first dialog opens the page; the second starts the monitor while the page is watched.
        self.assertEqual(self.driver.invoke("live_talk"), {"value": None})
        self.wait_for_live_page()
        wait_for(lambda: self.live_state() == "Listening", timeout=120, what="the first dialog listening")
        self.assertTrue(self.run_in_live(WATCH_MONITOR_START))
        self.run_in_live("document.querySelector('[data-testid=live-end]').click(); return true")
        wait_for(lambda: self.driver.execute("return window.__voice.states.at(-1)?.state") == "stopped", timeout=60,
                 what="the first dialog's end")
        self.assertEqual(self.driver.invoke("live_talk"), {"value": None})
        wait_for(lambda: self.run_in_live("return window.__monitorStarts.length") == 1, timeout=120,
                 what="the second dialog's monitor")
        [start] = self.run_in_live("return window.__monitorStarts")
        project = json.loads(self.driver.execute("return localStorage.getItem('quorbital:live-project:v1')"))
        self.assertEqual(project["id"], "project-demo")
        self.assertTrue(start["vocabulary"].startswith("GitHub, commit, merge"), start["vocabulary"])
        self.assertTrue(start["vocabulary"].endswith(f". Ledger. {project['name']}"), start["vocabulary"])


# What the monitor sends reaches every window, as the native side's own events do.
SEND_TO_ALL = """
window.__QUORBITAL__.emit(arguments[0], arguments[1]).then(() => done(true), (error) => done(String(error)));
"""


class ThreadOverlayAndLive(SpokenDialog, unittest.TestCase):
    """A thread's own live conversation, then the Live window's, on one monitor."""

    def use_microphone(self):
        self.pactl("load-module", "module-null-sink", "sink_name=qb_quiet")
        self.pactl("set-default-source", "qb_quiet.monitor")

    def overlay_state(self):
        return self.driver.execute(
            "return document.querySelector('[data-testid=voice-live-state]')?.innerText?.trim() ?? null")

    def hear_everywhere(self, utterance, text):
        send_heard(self, SEND_TO_ALL, self.listening_monitor(), utterance, text)

    def voice_sessions(self):
        return self.service.fixture_get("voice")["sessions"]

    def listening_monitor(self):
        """The monitor that listens now: the last one reported, unless its last word was "stopped"."""
        states = self.voice_events("states")
        if not states:
            return None
        latest = states[-1]["monitorId"]
        mine = [event["state"] for event in states if event["monitorId"] == latest]
        return latest if mine[-1] != "stopped" else None

    def use_a_project_model(self):
        """The project names its model, so the thread offers its composer and its voice buttons."""
        token = self.driver.invoke("read_auth_credential", {"name": f"service-session-token:{PROFILE_ID}"})["value"]
        body = json.dumps([{"key": "main_model", "value": {"provider": "openai", "model": "gpt-demo"}}]).encode()
        request = urllib.request.Request(f"{self.endpoint()}/projects/project-demo/config", data=body, method="POST",
                                         headers={"Content-Type": "application/json", "Authorization": f"Bearer {token}",
                                                  "X-Quorbital-Team-Id": "team-demo"})
        with urllib.request.urlopen(request, timeout=10):
            pass

    def test_the_live_window_takes_over_the_threads_dialog_which_leaves_its_record(self):
        self.sign_in({"enabled": True, "liveShortcut": SHORTCUT, "voiceSounds": False, "pauseBeforeAnswer": "short"})
        self.assertTrue(self.driver.execute_async(COLLECT_VOICE_EVENTS))
        wait_for(lambda: self.driver.invoke("live_set_shortcut", {"accelerator": SHORTCUT}) == {"value": None},
                 what="the shortcut registered")
        self.use_a_project_model()
        self.driver.execute("document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(arguments[0])",
                            f"/projects/project-demo/threads/{THREAD}")
        wait_for(lambda: self.driver.execute("return !!document.querySelector('[data-testid=composer-live]')"),
                 timeout=60, what="the thread's Talk live button")
        self.driver.execute("document.querySelector('[data-testid=composer-live]').click()")
        wait_for(lambda: self.overlay_state() == "Listening" and self.monitor_id() is not None, timeout=120,
                 what="the thread's dialog listening")

        self.service.fixture("voice-answer", {"steps": [{"delta": "The release is ready."}]})
        self.hear_everywhere(9101, "Is the release ready?")
        wait_for(lambda: len(self.turns()) == 1, timeout=60, what="the thread's turn")
        [overlay_session] = self.voice_sessions()

        self.tap_shortcut()
        self.wait_for_live_page()
        wait_for(lambda: self.live_state() == "Listening" and len(self.voice_sessions()) == 2, timeout=120,
                 what="the Live window's dialog listening")
        # The thread's dialog ended as by End and left its record in the thread, which shows no
        # message for it to follow.
        wait_for(lambda: self.driver.execute("return !document.querySelector('[data-testid=voice-live-overlay]')"),
                 timeout=60, what="the thread's dialog to end")
        summary = wait_for(lambda: self.driver.execute(
            "return document.querySelector('[data-testid=voice-session-summary]')?.innerText?.trim() ?? null"),
            timeout=60, what="the record in the thread")
        self.assertEqual(summary, "1 min · 1 question")
        self.assertNotIn("Ask the consultant", self.driver.execute("return document.querySelector('main').innerText"))
        sessions = {session["id"]: session for session in self.voice_sessions()}
        self.assertTrue(sessions[overlay_session["id"]]["stopped"])

        # The thread's dialog stopped the monitor on its way out; the Live window's dialog opens
        # a new one when its own was one that stopped.
        wait_for(lambda: self.listening_monitor() is not None and self.live_state() == "Listening", timeout=60,
                 what="the Live window's dialog listening on a running monitor")
        self.service.fixture("voice-answer", {"steps": [{"delta": "Nothing else waits."}]})
        self.hear_everywhere(9102, "Does anything else wait?")
        wait_for(lambda: len(self.turns()) == 2, timeout=60, what="the Live window's turn")
        live_session = next(session for session in self.voice_sessions() if session["id"] != overlay_session["id"])
        self.assertEqual([turn["recognizedText"] for turn in live_session["turns"]], ["Does anything else wait?"])
        self.assertEqual([turn["recognizedText"] for turn in sessions[overlay_session["id"]]["turns"]],
                         ["Is the release ready?"])


class PhraseOverTheAnswer(SpokenDialog, XWindows, unittest.TestCase):
    """The microphone is the sink's monitor: it hears the answer the program plays and a phrase
    played beside it, through the speech detector and the recogniser."""

    PHRASE = "Wait, please tell me more about the settings page"

    def use_microphone(self):
        self.pactl("load-module", "module-remap-source", "master=quorbital_test.monitor",
                   "source_name=qb_microphone", "source_properties=device.description=QuorbitalTestMicrophone")
        self.pactl("set-default-source", "qb_microphone")

    def transcripts(self):
        return self.driver.execute("return window.__voice.transcripts")

    def service_session(self):
        sessions = self.service.fixture_get("voice")["sessions"]
        return sessions[0] if sessions else None

    def test_a_phrase_over_the_answer_is_heard_and_end_saves_the_dialog_and_hides(self):
        self.start_talking()
        self.assertEqual(self.service_session()["sessionId"], THREAD)
        self.ask_and_hear_the_answer()

        phrase = os.path.join(self.desktop.dir, "phrase.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-w", phrase, self.PHRASE], check=True, capture_output=True)
        heard_before = len(self.transcripts())
        subprocess.run(["paplay", "--device=quorbital_test", phrase], env=self.desktop.env, check=True, timeout=60)
        # The speech detector hears the phrase while the turn is on: the service is told, and told
        # again once the monitor has passed the utterance on.
        def heard_then_done():
            hearing = self.service_session()["hearing"]
            return True in hearing and False in hearing[hearing.index(True):]
        wait_for(heard_then_done, timeout=300, interval=0.2, what="hearing reported to the service")
        wait_for(lambda: any(event["isFinal"] for event in self.transcripts()[heard_before:]), timeout=300,
                 interval=0.2, what="the monitor's final transcript of the phrase")
        # Neither the phrase (no words from the generated recogniser) nor the answer's own sound in
        # the microphone became a question that replaces the first.
        self.assertEqual([request["body"]["recognizedText"] for request in self.turns()], ["What changed in the release?"])

        self.run_in_live("document.querySelector('[data-testid=live-end]').click(); return true")
        caption = wait_for(lambda: (text := self.live_text("live-caption")) and "Saved" in text and text, timeout=60,
                           what="the farewell")
        self.assertEqual(caption.strip(), "Saved in “Release notes”.")
        live = self.window_id("Live")
        wait_for(lambda: not self.geometry(live)["mapped"], timeout=60, what="the Live window hidden")
        self.assertTrue(self.service_session()["stopped"])


class SpokenPhraseBecomesATurn(SpokenDialog, unittest.TestCase):
    """A phrase played into the microphone goes through the speech detector and a recogniser that
    hears it as one chosen question, becomes the dialog's turn on the service, and its answer plays.
    The microphone is the monitor of a sink of its own, so the answer does not reach it."""

    HEARD = "what changed today"

    def use_microphone(self):
        self.pactl("load-module", "module-null-sink", "sink_name=qb_room")
        self.pactl("load-module", "module-remap-source", "master=qb_room.monitor",
                   "source_name=qb_microphone", "source_properties=device.description=QuorbitalTestMicrophone")
        self.pactl("set-default-source", "qb_microphone")

    def service_session(self):
        sessions = self.service.fixture_get("voice")["sessions"]
        return sessions[0] if sessions else None

    def test_a_played_phrase_becomes_the_turn_and_its_answer_plays(self):
        self.start_talking()
        self.assertEqual(self.service_session()["sessionId"], THREAD)
        quiet_from = self.quiet_sink()
        self.service.fixture("voice-answer", {"steps": [{"delta": " ".join(ANSWER)}]})

        phrase = os.path.join(self.desktop.dir, "phrase.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-w", phrase, "What changed in the release today?"],
                       check=True, capture_output=True)
        subprocess.run(["paplay", "--device=qb_room", phrase], env=self.desktop.env, check=True, timeout=60)

        wait_for(lambda: self.turns(), timeout=300, interval=0.2, what="the spoken turn")
        self.assertEqual([request["body"]["recognizedText"] for request in self.turns()], [self.HEARD])
        self.assertEqual([turn["recognizedText"] for turn in self.service_session()["turns"]], [self.HEARD])
        # Speech is reported as hearing only while a turn is on, so the first question shows none.
        self.assertNotIn(True, self.service_session()["hearing"])

        wait_for(lambda: len(self.queued()) == len(ANSWER), timeout=60, what="the answer queued for speech")
        self.assertEqual([piece["text"] for piece in self.queued()], ANSWER)
        wait_for(lambda: self.live_state().startswith("Speaking"), timeout=60, what="the chip reading Speaking")
        wait_for(lambda: self.recorder.loud_since(quiet_from), timeout=120, what="the answer on the sink")

        # The phrase again while the answer plays: the service hears of the speech and of its end.
        subprocess.run(["paplay", "--device=qb_room", phrase], env=self.desktop.env, check=True, timeout=60)

        def heard_then_done():
            hearing = self.service_session()["hearing"]
            return True in hearing and False in hearing[hearing.index(True):]
        wait_for(heard_then_done, timeout=300, interval=0.2, what="hearing reported to the service")


if __name__ == "__main__":
    unittest.main()
