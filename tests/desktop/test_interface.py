"""The built web interface inside the real program: boot under the strict content-security policy,
language and native labels, menu items reaching the page, and diagnostics in the native log."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, pass_first_start, wait_for  # noqa: E402

RUSSIAN_LABELS = {
    "about": "О программе Quorbital", "checkForUpdates": "Проверить обновления...",
    "serviceConnections": "Подключения к сервисам...", "edit": "Правка", "view": "Вид",
    "commandPalette": "Поиск и команды", "threadPanel": "Панель диалога", "assistantPanel": "Панель ассистента",
    "talkLive": "Говорить вживую", "needs": "Что ждёт меня?", "needsWithCount": "Что ждёт меня? · {count}",
    "openApp": "Открыть Quorbital", "quitApp": "Выйти из Quorbital",
}

INLINE_SCRIPT_REFUSED = """
let refused = false;
document.addEventListener('securitypolicyviolation', () => { refused = true; }, { once: true });
const script = document.createElement('script');
script.textContent = 'window.__inlineRan = true';
document.head.appendChild(script);
setTimeout(() => done({ refused, ran: window.__inlineRan === true }), 100);
"""


class InterfaceInTheDesktop(unittest.TestCase):
    language = None

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        if self.language:
            self.desktop.env["LANGUAGE"] = self.language
        self.driver = self.desktop.webdriver()
        self.wait_for_interface()

    def wait_for_interface(self):
        wait_for(lambda: self.driver.execute(
            "return document.readyState === 'complete' && !!document.querySelector('#__nuxt > *')"),
            what="the interface")

    def menu_text(self, item):
        return self.driver.invoke("plugin:test|menu_text", {"id": item})["value"]

    def path(self):
        return self.driver.execute("return location.pathname")


class EnglishInterface(InterfaceInTheDesktop):
    def test_boots_from_the_app_scheme_with_its_inline_scripts_allowed_and_others_refused(self):
        self.assertTrue(self.driver.url().startswith("quorbital://app/"))
        policy = self.driver.execute_async(
            "fetch(location.href).then((r) => done(r.headers.get('content-security-policy')), (e) => done(String(e)))")
        script_sources = next(part for part in policy.split(";") if part.strip().startswith("script-src")).split()
        self.assertTrue(any(source.startswith("'sha256-") for source in script_sources), policy)
        # The colour-mode bootstrap and the runtime configuration are inline scripts: both ran.
        self.assertEqual(self.driver.execute("return window.__NUXT__.config.public.version"), "0.0.1-rc.83")
        classes = self.driver.execute("return [...document.documentElement.classList]")
        self.assertTrue({"light", "dark"} & set(classes), classes)
        self.assertEqual(self.driver.execute_async(INLINE_SCRIPT_REFUSED), {"refused": True, "ran": False})
        self.assertEqual(self.driver.execute("return document.documentElement.lang"), "en")

    def test_native_labels_are_set_or_refused_with_the_dispatchers_sentence(self):
        self.assertEqual(self.driver.invoke("set_native_labels", {"labels": RUSSIAN_LABELS}), {"value": None})
        self.assertEqual(self.menu_text("view-menu"), "Вид")
        incomplete = {key: value for key, value in RUSSIAN_LABELS.items() if key != "quitApp"}
        error = self.driver.invoke("set_native_labels", {"labels": incomplete})["error"]
        self.assertIsInstance(error, str)
        self.assertTrue(error.startswith("invalid args `labels` for command `set_native_labels`: "), error)
        self.assertIn("quitApp", error)
        self.assertEqual(self.menu_text("view-menu"), "Вид")

    def test_about_from_the_keyboard_opens_the_about_page_when_signed_out(self):
        env = self.desktop.env
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorbital$"],
                               env=env, check=True, capture_output=True, text=True, timeout=20)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True, timeout=20)
        # F10 opens the first menu without a selection; Down selects its first item, About.
        subprocess.run(["xdotool", "key", "--delay", "300", "F10", "Down", "Return"], env=env, check=True, timeout=20)
        self.assertEqual(wait_for(lambda: self.path() if self.path() == "/about" else None, what="/about"), "/about")
        self.assertIn("About Quorbital", self.driver.execute("return document.body.innerText"))

    def test_a_menu_item_chosen_while_the_interface_listens_navigates(self):
        self.driver.invoke("plugin:test|activate_menu_item", {"id": "service-connections"})
        self.assertEqual(wait_for(lambda: self.path() if self.path() == "/connections" else None,
                                  what="/connections"), "/connections")

    def test_an_uncaught_error_lands_redacted_in_the_native_log(self):
        probe = self.driver.invoke("plugin:log|log", {"level": 1, "message": "probe", "location": "webview"})
        self.assertNotIn("error", probe)
        self.driver.execute("setTimeout(() => { throw new Error('request failed with Bearer abc123'); })")
        log = wait_for(lambda: "Bearer [REDACTED]" in self.desktop.log_text() and self.desktop.log_text(),
                       what="the diagnostic in the log")
        line = next(line for line in log.splitlines() if "Bearer [REDACTED]" in line)
        self.assertIn("webview", line)
        self.assertIn("ERROR", line)
        self.assertIn('"source":"browser"', line.replace('\\"', '"'))
        self.assertNotIn("abc123", log)


class RussianInterface(InterfaceInTheDesktop):
    language = "ru_RU"

    def test_a_russian_browser_language_shows_russian_and_relabels_the_menu(self):
        languages = self.driver.execute("return navigator.languages")
        self.assertTrue(any(tag.lower().startswith("ru") for tag in languages), languages)
        self.assertEqual(wait_for(lambda: self.driver.execute("return document.documentElement.lang") == "ru"
                                  and "ru", what="Russian"), "ru")
        pass_first_start(self.driver)
        self.assertTrue(wait_for(lambda: "Войти" in self.driver.execute("return document.body.innerText"),
                                 what="the Russian sign-in page"))
        self.assertEqual(wait_for(lambda: self.menu_text("view-menu") == "Вид" and "Вид", what="relabelled menu"), "Вид")
        self.assertEqual(self.menu_text("about-quorbital"), "О программе Quorbital")


if __name__ == "__main__":
    unittest.main()
