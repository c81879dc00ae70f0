"""Dictation in the real program, as a new user meets it: the test microphone is the default, the
catalog lists every model, recognition reports the CPU, and a recorded phrase asks for the
selected model while a silent recording says so."""

import os
import subprocess
import sys
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from harness import Desktop, wait_for  # noqa: E402

SILENCE = ("The microphone captured silence. Check the selected input device, microphone permission, and mute "
           "control, then try again.")


class Dictation(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.pactl("load-module", "module-remap-source", "master=quorbital_test.monitor",
                   "source_name=qb_microphone", "source_properties=device.description=QuorbitalTestMicrophone")
        self.pactl("set-default-source", "qb_microphone")
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 what="the interface")

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.desktop.env, check=True, capture_output=True)

    def play_phrase(self):
        wav = os.path.join(self.desktop.dir, "phrase.wav")
        subprocess.run(["espeak-ng", "-w", wav, "Open the project settings"], check=True, capture_output=True)
        subprocess.run(["paplay", "--device=quorbital_test", wav], env=self.desktop.env, check=True)

    def play_silence(self, seconds=0.8):
        # An idle null sink's monitor delivers no frames at all; playing zeros makes it deliver
        # silence, as a muted microphone does.
        wav = os.path.join(self.desktop.dir, "silence.wav")
        with wave.open(wav, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(16000)
            out.writeframes(b"\0\0" * int(16000 * seconds))
        subprocess.run(["paplay", "--device=quorbital_test", wav], env=self.desktop.env, check=True)

    def test_a_new_user_dictates_without_a_downloaded_model(self):
        self.assertEqual(self.driver.invoke("voice_input_devices"),
                         {"value": [{"name": "QuorbitalTestMicrophone", "isDefault": True}]})
        device = self.driver.invoke("voice_recognition_device")["value"]
        self.assertEqual(device, {"backend": "CPU", "graphicsProcessor": None, "loadedOn": None, "gpuFailed": False})
        # WebDriver reorders object members on the way back, so the page reports the order itself.
        keys = self.driver.execute_async(
            "window.__QUORBITAL__.invoke('voice_recognition_device').then((value) => done(Object.keys(value)));")
        self.assertEqual(keys, ["backend", "graphicsProcessor", "loadedOn", "gpuFailed"])
        device_keys = self.driver.execute_async(
            "window.__QUORBITAL__.invoke('voice_input_devices')"
            ".then((devices) => done(devices.map((device) => Object.keys(device))));")
        self.assertEqual(device_keys, [["name", "isDefault"]])
        catalog = self.driver.invoke("voice_model_catalog")["value"]
        self.assertEqual(len(catalog), 38)
        self.assertEqual([row["modelId"] for row in catalog if row["selected"]],
                         ["whisper-small-multilingual", "sherpa-piper-ryan-us-medium-int8"])

        self.assertEqual(self.driver.invoke("voice_start_recording", {"inputDeviceName": None}), {"value": None})
        self.play_phrase()
        answer = self.driver.invoke("voice_stop_recording_and_transcribe", {"languages": ["en-US"]})
        model = os.path.join(self.desktop.data_dir(), "voice-models", "whisper-small-multilingual", "ggml-small.bin")
        self.assertEqual(answer, {"error": f"The selected local speech recognition model is unavailable at {model}. "
                                           "Open Audio settings and download the selected model."})

        self.assertEqual(self.driver.invoke("voice_start_recording", {}), {"value": None})
        self.play_silence()
        answer = self.driver.invoke("voice_stop_recording_and_transcribe", {})
        self.assertEqual(answer, {"error": SILENCE})


if __name__ == "__main__":
    unittest.main()
