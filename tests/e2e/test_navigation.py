"""Nothing leaves the window but to the desktop: refused addresses reach the fake launchers."""

import time

from harness import E2ETestCase, wait_until

PAGE = """<!doctype html><title>Panel</title>
<a id=out href="https://outside.test/ruta?x=1">fuera</a>
<a id=mail href="mailto:ana@example.test">correo</a>
<a id=tel href="tel:+34600111222">tel</a>
<a id=http href="http://lumeto.es/plano">http</a>
<a id=blank target=_blank href="https://outside.test/nueva">nueva</a>
<a id=blankftp target=_blank href="ftp://outside.test/f">ftp</a>
<form id=f method=post action="https://outside.test/enviar"><input name=secreto value=s3></form>
"""


class NavigationTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.site.page("/dashboard/", PAGE)

    def open(self, **env):
        wd = self.webdriver(**env)
        wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
        return wd

    def test_outside_links_go_to_the_launcher_and_the_page_stays(self):
        self.launchers.install("xdg-open")
        wd = self.open()
        for element, expected in [("#out", "xdg-open https://outside.test/ruta?x=1"),
                                  ("#mail", "xdg-open mailto:ana@example.test"),
                                  ("#tel", "xdg-open tel:+34600111222"),
                                  ("#http", "xdg-open http://lumeto.es/plano")]:
            before = len(self.launchers.calls())
            wd.click(wd.find(element))
            calls = self.launchers.wait_calls(before + 1)
            self.assertEqual(calls[-1], expected)
            self.assertEqual(wd.url, "https://lumeto.es/dashboard/")

    def test_outside_iframe_stays_empty_and_form_posts_only_the_address(self):
        self.launchers.install("xdg-open")
        self.site.page("/marco", "<!doctype html><title>Marco</title>"
                       "<iframe id=f src='https://outside.test/embebido'></iframe>")
        wd = self.open()
        wd.navigate("https://lumeto.es/marco")
        calls = self.launchers.wait_calls(1)
        self.assertEqual(calls[0], "xdg-open https://outside.test/embebido")
        self.assertEqual(wd.execute(
            "return document.getElementById('f').contentDocument?.location.href ?? 'blocked'"),
            "about:blank")

        wd.navigate("https://lumeto.es/dashboard/")
        wd.execute("document.getElementById('f').submit()")
        calls = self.launchers.wait_calls(2)
        self.assertEqual(calls[1], "xdg-open https://outside.test/enviar")
        self.assertNotIn("s3", calls[1])
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")
        self.assertFalse(any(r[1] == "outside.test" for r in self.site.requests))

    def test_new_windows_open_nothing(self):
        self.launchers.install("xdg-open")
        wd = self.open()
        self.assertIsNone(wd.execute("return window.open('https://lumeto.es/otra')"))
        wd.click(wd.find("#blankftp"))
        wd.click(wd.find("#blank"))
        time.sleep(1.0)
        self.assertEqual(self.launchers.calls(), [])
        self.assertEqual(len(self.display.windows_titled("Lumeto Pro Desktop")), 1)
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")

    def test_launcher_fallbacks(self):
        # No launcher at all: still cancelled, nothing fails.
        wd = self.open()
        wd.click(wd.find("#out"))
        time.sleep(1.0)
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")

        # A failing launcher makes the next one be tried; one that keeps running counts as
        # success, so nothing after it runs.
        self.launchers.install("xdg-open", exit_status=3)
        self.launchers.install("gio", keep_running=True)
        self.launchers.install("gnome-open")
        wd.click(wd.find("#mail"))
        calls = self.launchers.wait_calls(2)
        self.assertEqual(calls[:2], ["xdg-open mailto:ana@example.test",
                                     "gio open mailto:ana@example.test"])
        # The window answers while the launcher is still being watched.
        self.assertEqual(wd.execute("return 6 * 7"), 42)
        time.sleep(1.0)
        self.assertEqual(len(self.launchers.calls()), 2)
