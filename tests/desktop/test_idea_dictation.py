"""Dictating an idea in the real program: with voice on and a generated Whisper model that hears one
phrase in place of the selected one, the Ideas place's microphone records a played phrase and
appends what it heard after the words already typed, with exactly one space between them."""

import hashlib
import json
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ReferenceService, wait_for  # noqa: E402

PROFILE_ID = "5b1f7d2c-8e4a-4c39-9a6e-1d2f3c4b5a69"
PROJECT = "project-demo"
WHISPER = "whisper-small-multilingual"
HEARD = "what changed today"
INPUT = "[data-testid=idea-capture] input"
MICROPHONE = "[data-testid=idea-capture] button[aria-pressed]"

# Types into the capture line as a user would, so its model follows.
TYPE_TEXT = """
const input = document.querySelector(arguments[0]);
input.focus();
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
input.dispatchEvent(new Event('input', { bubbles: true }));
"""


class IdeaDictation(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.pactl("load-module", "module-remap-source", "master=quorbital_test.monitor",
                   "source_name=qb_microphone", "source_properties=device.description=QuorbitalTestMicrophone")
        self.pactl("set-default-source", "qb_microphone")
        self.place_generated_model()
        self.service = ReferenceService(self.desktop.dir)
        self.addCleanup(self.service.close)
        self.driver = self.desktop.webdriver()
        wait_for(lambda: self.driver.execute("return document.readyState === 'complete' && !!window.__QUORBITAL__"),
                 timeout=60, what="the page's bridge")

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.desktop.env, check=True, capture_output=True)

    def place_generated_model(self):
        """The generated phrase model where the selected one lives, pinned by a test catalog."""
        model = os.path.join(self.desktop.data_dir(), "voice-models", WHISPER, "ggml-small.bin")
        os.makedirs(os.path.dirname(model))
        subprocess.run([os.environ["QB_WRITE_WHISPER_MODEL"], "--phrase", HEARD, model], check=True)
        with open(model, "rb") as weights:
            digest = hashlib.sha256(weights.read()).hexdigest()
        catalog = os.path.join(self.desktop.dir, "voice-catalog.json")
        with open(catalog, "w") as out:
            json.dump({"whisper": {WHISPER: {"sha256": digest, "size": os.path.getsize(model)}}}, out)
        self.desktop.env["QUORBITAL_TEST_VOICE_CATALOG"] = catalog

    def sign_in_with_voice_on(self):
        endpoint = f"{self.service.endpoint}/api/v1"
        token = self.service.fixture("session", {"action": "issue"})["token"]
        stored = self.driver.invoke("write_auth_credential", {"name": f"service-session-token:{PROFILE_ID}", "value": token})
        self.assertNotIn("error", stored)
        registry = {"profiles": [{"id": PROFILE_ID, "name": "Lab", "kind": "remote", "remoteType": "personal",
                                  "endpoint": endpoint, "activeTeamId": "team-demo"}],
                    "activeProfileId": PROFILE_ID}
        config_key = "quorbital:user-ui-config:v1:" + urllib.parse.quote(f"{endpoint}:user-demo", safe="")
        self.driver.execute(
            "localStorage.setItem('quorbital-service-profiles-v1', arguments[0]);"
            "localStorage.setItem(arguments[1], arguments[2]);"
            "location.replace(arguments[3])",
            json.dumps(registry), config_key, json.dumps({"audio": {"enabled": True, "voiceSounds": False}}),
            f"/v2/projects/{PROJECT}/ideas")

    def play_phrase(self):
        wav = os.path.join(self.desktop.dir, "phrase.wav")
        subprocess.run(["espeak-ng", "-w", wav, "Open the project settings and run the tests"],
                       check=True, capture_output=True)
        subprocess.run(["paplay", "--device=quorbital_test", wav], env=self.desktop.env, check=True)

    def microphone(self):
        return self.driver.execute(
            "const button = document.querySelector(arguments[0]);"
            "return button && { label: button.getAttribute('aria-label'), pressed: button.getAttribute('aria-pressed'),"
            " busy: button.disabled || button.getAttribute('aria-busy') === 'true' || !!button.querySelector('.animate-spin') }",
            MICROPHONE)

    def test_a_dictated_idea_is_appended_after_a_space(self):
        self.sign_in_with_voice_on()
        wait_for(lambda: (mic := self.microphone()) and mic["label"] == "Dictate an idea", timeout=60,
                 what="the idea microphone")
        self.driver.execute(TYPE_TEXT, INPUT, "First thought ")

        self.driver.execute("document.querySelector(arguments[0]).click()", MICROPHONE)
        wait_for(lambda: self.microphone()["pressed"] == "true", what="the recording")
        self.assertEqual(self.microphone()["label"], "Stop dictating and add the text")
        self.play_phrase()
        self.driver.execute("document.querySelector(arguments[0]).click()", MICROPHONE)

        wait_for(lambda: "Utterance of" in self.desktop.log_text(), timeout=120, what="the transcription")
        wait_for(lambda: (mic := self.microphone())["pressed"] == "false" and not mic["busy"], what="the idle microphone")
        self.assertEqual(self.microphone()["label"], "Dictate an idea")
        self.assertFalse(self.driver.execute("return !!document.querySelector('[data-testid=idea-capture] [role=alert]')"))
        wait_for(lambda: self.driver.execute("return document.querySelector(arguments[0]).value", INPUT)
                 == f"First thought {HEARD}", what="the heard phrase after the typed words")


if __name__ == "__main__":
    unittest.main()
