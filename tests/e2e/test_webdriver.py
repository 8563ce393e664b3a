"""WebDriver drives the real executable: navigate, run scripts, find and click, screenshot."""

import os
import struct

from harness import E2ETestCase, wait_until


class WebDriverTest(E2ETestCase):
    def test_session_drives_the_main_view(self):
        wd = self.webdriver()
        self.assertEqual(wd.capabilities.get("browserName"), "Lumeto Pro Desktop")
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")

        wd.navigate("data:text/html,<title>Hola WD</title><button id=b "
                    "onclick=\"document.title='pulsado'\">x</button>")
        self.assertEqual(wd.title, "Hola WD")
        self.assertEqual(wd.execute("return [document.title, arguments[0] + 1]", 41),
                         ["Hola WD", 42])
        wd.click(wd.find("#b"))
        wait_until(lambda: wd.title == "pulsado", 10, what="the click")

        png = wd.screenshot_png()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", png[16:24])
        self.assertGreater(width, 100)
        self.assertGreater(height, 100)

        # Ending the session closes the window, and with it the process.
        pid = self.app_pid()
        wd.quit()
        wait_until(lambda: not os.path.exists(f"/proc/{pid}") or
                   open(f"/proc/{pid}/stat").read().split()[2] == "Z", 20,
                   what="the app to end")

    def app_pid(self):
        wins = wait_until(lambda: self.display.windows_titled("Lumeto Pro Desktop"), 20,
                          what="the window")
        return self.display.window_pid(wins[0])
