"""Spoken answers in the real program, as a new user meets them: without a voice the unavailable
sentence; with generated Piper files in the default voice's folder, or a Kokoro voice selected,
voice_speak answers once the sound has reached the speakers; and the espeak-ng data is unpacked
into the user's runtime folder."""

import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from harness import Desktop, wait_for  # noqa: E402

MODELS = os.environ["QB_SPEECH_MODELS"]
PIPER_ID = "sherpa-piper-ryan-us-medium-int8"


class Speech(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 what="the interface")
        self.models = os.path.join(self.desktop.data_dir(), "voice-models")

    def install_piper(self):
        folder = os.path.join(self.models, PIPER_ID)
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(MODELS, "piper-recording")
        shutil.copy(os.path.join(source, "model.onnx"), os.path.join(folder, "en_US-ryan-medium.onnx"))
        shutil.copy(os.path.join(source, "model.onnx.json"), os.path.join(folder, "en_US-ryan-medium.onnx.json"))
        shutil.copy(os.path.join(source, "tokens.txt"), os.path.join(folder, "tokens.txt"))

    def install_kokoro(self):
        shutil.copytree(os.path.join(MODELS, "kokoro"), os.path.join(self.models, "kokoro-voices"))
        with open(os.path.join(self.models, "selection.json"), "w", encoding="utf-8") as out:
            json.dump({"speechToText": "whisper-small-multilingual", "textToSpeech": "kokoro-heart-us"}, out)

    def speak_while_recording(self):
        """voice_speak "Hello there." at speed 1, with the speakers' monitor recorded; the answer and
        the loudest sample heard."""
        raw = os.path.join(self.desktop.dir, "monitor.raw")
        recorder = subprocess.Popen(["parec", "--device=quorbital_test.monitor", "--format=float32le", "--rate=48000",
                                     "--channels=1", "--raw", raw], env=self.desktop.env)
        time.sleep(0.3)
        answer = self.driver.invoke("voice_speak", {"text": "Hello there.", "speed": 1})
        recorder.send_signal(signal.SIGINT)
        recorder.wait()
        with open(raw, "rb") as recorded:
            data = recorded.read()
        samples = struct.unpack(f"<{len(data) // 4}f", data[: len(data) // 4 * 4])
        return answer, max((abs(s) for s in samples), default=0.0)

    def test_without_a_voice_the_unavailable_sentence_answers(self):
        model = os.path.join(self.models, PIPER_ID, "en_US-ryan-medium.onnx")
        self.assertEqual(self.driver.invoke("voice_speak", {"text": "Hello there.", "speed": 1}),
                         {"error": f"The selected local speech synthesis model is unavailable at {model}. "
                                   "Open Audio settings and download the selected model."})
        self.assertEqual(self.driver.invoke("voice_speak", {"text": "Hello there.", "speed": 2.5}),
                         {"error": "TTS speech speed must be between 0.5 and 2."})
        self.assertEqual(self.driver.invoke("voice_stop_speech"), {"value": None})

    def test_a_piper_voice_speaks_once_the_sound_reached_the_speakers(self):
        self.install_piper()
        answer, loudest = self.speak_while_recording()
        self.assertEqual(answer, {"value": None})
        self.assertGreater(loudest, 0.1)
        data = os.path.join(self.desktop.env["XDG_RUNTIME_DIR"], "piper-phonemize-espeak-ng-data")
        with open(os.path.join(data, ".extraction-complete"), encoding="utf-8") as marker:
            self.assertEqual(marker.read(), "ready")

    def test_a_kokoro_voice_speaks_once_the_sound_reached_the_speakers(self):
        self.install_kokoro()
        answer, loudest = self.speak_while_recording()
        self.assertEqual(answer, {"value": None})
        self.assertGreater(loudest, 0.1)


if __name__ == "__main__":
    unittest.main()
