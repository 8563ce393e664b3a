"""Nothing leaves the window but to the desktop: refused addresses reach the fake launchers."""

import os
import re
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

    def test_outside_iframe_loads_in_place_and_form_posts_only_the_address(self):
        self.launchers.install("xdg-open")
        self.site.page("/embebido", "<!doctype html><title>Mapa</title><p>mapa</p>")
        self.site.page("/marco", "<!doctype html><title>Marco</title>"
                       "<iframe id=f src='https://outside.test/embebido'></iframe>")
        wd = self.open()
        wd.navigate("https://lumeto.es/marco")
        # The frame's own page, from its own origin (so the panel cannot read it).
        wait_until(lambda: ("outside.test", "/embebido") in {(r[1], r[2])
                                                             for r in self.site.requests},
                   30, what="the outside frame's load")
        wait_until(lambda: wd.execute(
            "return document.getElementById('f').contentDocument === null"), 30,
            what="the frame to show its cross-origin page")

        wd.navigate("https://lumeto.es/dashboard/")
        wd.execute("document.getElementById('f').submit()")
        # The form's hand-off comes first: the frame above handed nothing off.
        calls = self.launchers.wait_calls(1)
        self.assertEqual(calls, ["xdg-open https://outside.test/enviar"])
        self.assertNotIn("s3", calls[0])
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")
        self.assertEqual([r[2] for r in self.site.requests if r[1] == "outside.test"],
                         ["/embebido"])

    def test_new_windows_without_input_open_nothing_and_clicked_outside_ones_go_out(self):
        # WebDriver's clicks stand for the user's here (see test_new_windows for real input);
        # its script does not.
        self.launchers.install("xdg-open")
        wd = self.open()
        self.assertIsNone(wd.execute("return window.open('https://lumeto.es/otra')"))
        self.assertIsNone(wd.execute("return window.open('https://outside.test/pop')"))
        wd.click(wd.find("#blankftp"))
        wd.click(wd.find("#blank"))
        # A click on an outside link goes out after them: once it has, nothing else went out.
        wd.click(wd.find("#out"))
        self.assertEqual(self.launchers.wait_calls(3), ["xdg-open ftp://outside.test/f",
                                                        "xdg-open https://outside.test/nueva",
                                                        "xdg-open https://outside.test/ruta?x=1"])
        self.assertEqual(len(self.display.windows_titled("Lumeto Pro Desktop")), 1)
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")

    def test_no_launcher_at_all(self):
        # PATH holds only the empty fake-launcher directory: no real launcher of the machine can
        # run either, and nothing is found under a default search path.
        wd = self.open(PATH=self.launchers.dir, G_MESSAGES_DEBUG="lumeto")
        wd.click(wd.find("#out"))
        wait_until(lambda: "hand-off failed" in self.driver_log(), 30,
                   what="the first hand-off to find no launcher")
        # A launcher put in place afterwards receives the next hand-off only: the first one was
        # tried and found nothing.
        self.launchers.install("xdg-open")
        wd.click(wd.find("#mail"))
        self.assertEqual(self.launchers.wait_calls(1), ["xdg-open mailto:ana@example.test"])
        self.assertEqual(wd.url, "https://lumeto.es/dashboard/")

    def test_launcher_fallbacks(self):
        # A failing launcher makes the next one be tried; one that keeps running counts as
        # success, so nothing after it runs.
        self.launchers.install("xdg-open", exit_status=3)
        self.launchers.install("gio", keep_running=True)
        self.launchers.install("gnome-open")
        wd = self.open()
        wd.click(wd.find("#mail"))
        calls = self.launchers.wait_calls(2)
        self.assertEqual(calls[:2], ["xdg-open mailto:ana@example.test",
                                     "gio open mailto:ana@example.test"])
        # The next hand-off starts only after this one ended: once it is seen, nothing after gio
        # ran for the first.
        wd.click(wd.find("#tel"))
        calls = wait_until(lambda: "gio open tel:+34600111222" in self.launchers.calls()
                           and self.launchers.calls(), 20, what="the next hand-off")
        self.assertEqual(calls[2:], ["xdg-open tel:+34600111222", "gio open tel:+34600111222"])

    def test_window_answers_while_a_launcher_is_watched(self):
        # The launcher blocks until the test lets it go, so the page's answer below comes while
        # the hand-off is still watching it.
        gate = os.path.join(self.tmp, "gate")
        self.launchers.install("xdg-open", wait_for=gate)
        wd = self.open()
        wd.click(wd.find("#out"))
        self.launchers.wait_calls(1)
        self.assertEqual(wd.execute("return 6 * 7"), 42)
        self.assertFalse(self.launchers.finished("xdg-open"),
                         "the launcher must still be running when the page answers")
        open(gate, "w").close()
        wait_until(lambda: self.launchers.finished("xdg-open"), 20, what="the launcher's end")


# Each row: (name, page body, element to click or None, addresses that must reach the launcher).
# A page's own scripts act without a user gesture; a WebDriver click is the user's. Every row gets
# a fresh document, and ends with the user's click on a sentinel link, so "nothing else went out"
# is read from the launcher log in order instead of by waiting.
DONE = "<script>setTimeout(() => document.title = 'hecho', {delay})</script>"
HAND_OFF_ROWS = [
    ("main frame, no gesture, https, first in the document",
     "<script>location.href = 'https://outside.test/f1'</script>", None, 0,
     ["https://outside.test/f1"]),
    ("main frame, no gesture, https, a loop after the first",
     "<script>let n = 0; const t = setInterval(() => { location.href = "
     "'https://outside.test/loop' + n++; if (n == 30) clearInterval(t) }, 20)</script>",
     # One address of the loop: the one whose response came first (the engine names the frame only
     # then), which on a busy machine need not be the first asked for.
     None, 1200, [re.compile(r"https://outside\.test/loop\d+")]),
    ("main frame, no gesture, smb",
     "<script>location.href = 'smb://files.example.org/share'</script>", None, 0, []),
    ("main frame, no gesture, mailto then tel in the same document",
     "<script>location.href = 'mailto:ana@example.test';"
     "setTimeout(() => location.href = 'tel:+34600111222', 200)</script>", None, 400,
     ["mailto:ana@example.test"]),
    # Outside web addresses load in the frames; the others are refused; none is handed off.
    ("sub-frames, no gesture, https, smb, drive letter, https",
     "<iframe src='https://outside.test/i1'></iframe>"
     "<iframe src='smb://files.example.org/share'></iframe>"
     "<iframe src='c:/Windows/System32/calc.exe'></iframe>"
     "<iframe src='https://outside.test/i2'></iframe>", None, 600, []),
    ("main frame, gesture, smb",
     "<a id=go href='smb://files.example.org/share'>smb</a>", "#go", 0,
     ["smb://files.example.org/share"]),
    ("main frame, gesture, drive letter",
     "<a id=go href='c:/Windows/System32/calc.exe'>c</a>", "#go", 0, []),
    ("main frame, gesture, file",
     "<a id=go href='file:///etc/passwd'>file</a>", "#go", 0, []),
    ("main frame, gesture, https after the document used its hand-off",
     "<a id=go href='https://outside.test/g1'>g1</a>"
     "<script>location.href = 'https://outside.test/g0'</script>", "#go", 0,
     ["https://outside.test/g0", "https://outside.test/g1"]),
    ("server redirect from an in-app page, no gesture",
     "<script>location.href = '/salta'</script>", None, 600,
     ["https://outside.test/redirigido"]),
]


class HandOffTableTest(E2ETestCase):
    def test_hand_off_table(self):
        self.launchers.install("xdg-open")
        self.site.page("/salta", "", status=302,
                       headers={"Location": "https://outside.test/redirigido"})
        wd = None
        for i, (name, body, click, delay, expected) in enumerate(HAND_OFF_ROWS):
            # A window hands off at most three addresses a minute without the user: a fresh app
            # every three rows keeps each row's own outcome in view.
            if i % 3 == 0:
                if wd:
                    wd.quit()
                wd = self.webdriver(XDG_DATA_HOME=os.path.join(self.tmp, f"data{i}"))
                wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
            with self.subTest(name):
                sentinel = f"https://outside.test/sentinel{i}"
                # The sentinel and the end mark come first: a refused navigation started while
                # the page is parsed may stop the parser.
                self.site.page(f"/fila{i}", "<!doctype html><title>Fila</title>"
                               f"<a id=sentinel href='{sentinel}'>s</a>"
                               + DONE.replace("{delay}", str(delay)) + body)
                before = len(self.launchers.calls())
                wd.navigate(f"https://lumeto.es/fila{i}")
                wait_until(lambda: wd.title == "hecho", 30, what="the row's page")
                if click:
                    wd.click(wd.find(click))
                wd.click(wd.find("#sentinel"))
                calls = wait_until(lambda: any(c.endswith(sentinel) for c in self.launchers.calls())
                                   and self.launchers.calls(), 20, what="the sentinel")
                got = calls[before:]
                want = expected + [sentinel]
                self.assertEqual(len(got), len(want), got)
                for call, a in zip(got, want):
                    if isinstance(a, re.Pattern):
                        self.assertRegex(call, "^xdg-open " + a.pattern + "$")
                    else:
                        self.assertEqual(call, f"xdg-open {a}")
                self.assertEqual(wd.url, f"https://lumeto.es/fila{i}")

    def test_same_address_twice_goes_out_once(self):
        self.launchers.install("xdg-open")
        self.site.page("/dashboard/", PAGE)
        wd = self.webdriver()
        wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
        link = wd.find("#out")
        wd.click(link)
        wd.click(link)
        wd.click(wd.find("#mail"))
        calls = self.launchers.wait_calls(2)
        self.assertEqual(calls, ["xdg-open https://outside.test/ruta?x=1",
                                 "xdg-open mailto:ana@example.test"])
