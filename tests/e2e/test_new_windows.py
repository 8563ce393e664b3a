"""New windows and clicks meant for one: outside addresses go to the desktop once, in-app ones open
a child window on the same context (with its opener, for window.open), which Ctrl+W and its own
window.close() close; nothing opens without real input; outside sub-frames load in place; a second
start with an in-app address shows it in the running window. Real input (XTest) on the real
binary, without WebDriver, under which the engine counts script as the user's input."""

import os
import signal
import urllib.parse

from Xlib import X, XK
from Xlib.ext import xtest

from harness import FAIL_SCHEME_REQUESTS, TITLE, E2ETestCase, wait_until

# Tiles at fixed places, 200 x 100 each, in one row per kind.
TILE = "position:fixed;display:block;width:200px;height:100px;background:#cde;left:{x}px;top:{y}px"


def tile(tag, ident, x, y, attrs="", text="x"):
    return f'<{tag} id={ident} {attrs} style="{TILE.format(x=x, y=y)}">{text}</{tag}>'


def centre(x, y):
    return x + 100, y + 50


PANEL = ("<!doctype html><title>Panel</title><body style='margin:0'>"
         + tile("a", "blank_out", 0, 0, "target=_blank href='https://outside.test/nueva'")
         + tile("a", "blank_in", 220, 0, "target=_blank href='https://lumeto.es/pdf'")
         + tile("a", "out", 440, 0, "href='https://outside.test/ctrl'")
         + tile("a", "inside", 660, 0, "href='https://lumeto.es/otra'")
         + tile("button", "popup", 0, 120,
                "onclick=\"window.open('https://accounts.google.com/signin', 'signin', "
                "'width=500,height=600')\"")
         + tile("a", "sentinel", 880, 0, "href='https://outside.test/sentinel'")
         + tile("a", "out2", 220, 120, "href='https://outside.test/shift'")
         + tile("a", "out3", 440, 120, "href='https://outside.test/middle'")
         + """<script>
addEventListener('message', (e) => fetch('/mensaje?' + new URLSearchParams(
  {data: e.data, origin: e.origin})));
fetch('/ready');
</script>""")
BLANK_OUT, BLANK_IN, OUT, INSIDE, POPUP, SENTINEL, OUT2, OUT3 = (
    centre(0, 0), centre(220, 0), centre(440, 0), centre(660, 0), centre(0, 120), centre(880, 0),
    centre(220, 120), centre(440, 120))

# The partner's pop-up: tells its opener and closes itself, as a sign-in does when it is done.
SIGNIN = """<!doctype html><title>Entrar</title><script>
fetch('/signin-shown?' + new URLSearchParams({opener: String(window.opener !== null)}));
window.opener.postMessage('sesion-abierta', '*');
setTimeout(() => window.close(), 100);
</script>"""

CHILD = """<!doctype html><title>Hija</title><body style='margin:0'><script>
fetch('/child-shown?' + new URLSearchParams({path: location.pathname,
                                             opener: String(window.opener !== null)}));
</script>"""

WITHOUT_INPUT = ("<!doctype html><title>Panel</title><body style='margin:0'>"
                 + tile("a", "sentinel", 880, 0, "href='https://outside.test/sentinel'")
                 + """<script>
// A page that opens windows by itself: on load, later, and from a timer chain.
const tries = [window.open('https://lumeto.es/pdf'), window.open('https://outside.test/pop')];
setTimeout(() => {
  tries.push(window.open('https://lumeto.es/otra'), window.open('https://outside.test/later'));
  const a = document.createElement('a');
  a.href = 'https://outside.test/scripted'; a.target = '_blank';
  document.body.append(a); a.click();
  fetch('/tried?' + new URLSearchParams({nulls: tries.filter((w) => w === null).length}));
}, 300);
</script>""")

# Script the host evaluates in a page runs as a user gesture in the engine: a page that gets the
# bridge to answer it that way (a malformed message's error callback, over the message channel)
# and opens windows from the answer has the engine's flag, but no input behind it.
FORGED = ("<!doctype html><title>Panel</title><body style='margin:0'>"
          + tile("a", "sentinel", 880, 0, "href='https://outside.test/sentinel'")
          + "<script>" + FAIL_SCHEME_REQUESTS + """
const b = window.__LUMETO_BRIDGE__;
const open = () => {
  const got = [window.open('https://lumeto.es/pdf'), window.open('https://outside.test/forged')];
  realFetch('/forged?' + new URLSearchParams({nulls: got.filter((w) => w === null).length}));
};
b.invoke('plugin:opener|open_url', {url: 'https://outside.test/x'}).catch(() => {
  const error = b.registerCallback(open, true);
  window.ipc.postMessage('{"__invokeKey":"' + key + '","callback":1,"error":' + error +
                         ',"cmd":[[[');
});
</script>""")

FRAMED = ("<!doctype html><title>Panel</title><body style='margin:0'>"
          + tile("a", "sentinel", 880, 0, "href='https://outside.test/sentinel'")
          + tile("a", "blank_in", 220, 0, "target=_blank href='https://lumeto.es/marco'")
          + "<iframe src='https://outside.test/mapa' style='position:fixed;top:200px'></iframe>"
          + "<iframe src='smb://files.example.org/share'></iframe>")

MAP = """<!doctype html><title>Mapa</title><script>
fetch('https://outside.test/mapa-shown?' + new URLSearchParams({top: String(top === self)}));
</script>"""


class NewWindowCase(E2ETestCase):
    def start(self, *args):
        self.launchers.install("xdg-open")
        proc = self.start_logged(*args)
        return proc, self.wait_window(proc)

    def requests(self, path):
        return [r for r in self.site.requests if r[2].split("?")[0] == path]

    def query(self, path):
        return [dict(urllib.parse.parse_qsl(r[2].partition("?")[2])) for r in self.requests(path)]

    def children(self, proc):
        """The app's windows other than the main one, as (window, title)."""
        def ours(w):
            try:
                return self.display.window_pid(w) == proc.pid
            except Exception:
                return False  # gone meanwhile
        return [(w, name) for w, name in self.display.windows()
                if name != TITLE and name.endswith(" - " + TITLE) and ours(w)]

    def wait_child(self, proc, title, count=1):
        return wait_until(lambda: len([w for w, n in self.children(proc) if n == title]) >= count
                          and [w for w, n in self.children(proc) if n == title], 60,
                          what=f"the child window {title!r}")[-1]

    def click(self, win, where, modifier=None, button=1):
        d = self.display.x
        if modifier:
            code = d.keysym_to_keycode(XK.string_to_keysym(modifier))
            xtest.fake_input(d, X.KeyPress, code)
            d.sync()
        self.display.click(win, *where, button=button)
        if modifier:
            xtest.fake_input(d, X.KeyRelease, code)
            d.sync()

    def wait_ready(self, count=1):
        wait_until(lambda: len(self.requests("/ready")) >= count, 60, what="the page")

    def sentinel(self, win, address="https://outside.test/sentinel"):
        """A plain click on an outside link must reach the launcher: once it has, whatever came
        before it has been decided. Returns the launcher calls before it."""
        self.display.click(win, *SENTINEL)
        calls = wait_until(lambda: f"xdg-open {address}" in self.launchers.calls()
                           and self.launchers.calls(), 30, what="the sentinel")
        self.assertEqual(calls[-1], f"xdg-open {address}")
        return calls[:-1]


class NewWindowTest(NewWindowCase):
    def setUp(self):
        super().setUp()
        self.site.page("/dashboard/", PANEL)
        self.site.page("/pdf", CHILD)
        self.site.page("/otra", CHILD)
        self.site.page("/signin", SIGNIN)

    def test_outside_new_window_links_reach_the_launcher_once(self):
        rows = [("target=_blank", BLANK_OUT, None, 1, "https://outside.test/nueva"),
                ("Ctrl+click", OUT, "Control_L", 1, "https://outside.test/ctrl"),
                ("Shift+click", OUT2, "Shift_L", 1, "https://outside.test/shift"),
                ("middle click", OUT3, None, 2, "https://outside.test/middle")]
        proc, win = self.start()
        self.wait_ready()
        for n, (name, where, modifier, button, address) in enumerate(rows, start=1):
            with self.subTest(name):
                self.click(win, where, modifier, button)
                calls = self.launchers.wait_calls(n)
                self.assertEqual(calls[n - 1:], [f"xdg-open {address}"])
        self.assertEqual(self.sentinel(win)[len(rows):], [])
        self.assertEqual(self.children(proc), [])
        self.assertEqual(len(self.requests("/dashboard/")), 1)
        self.assertFalse([r for r in self.site.requests if r[1] == "outside.test"])

    def test_in_app_new_window_links_open_a_child_window_that_ctrl_w_closes(self):
        rows = [("target=_blank", BLANK_IN, None, 1, "/pdf"),
                ("Ctrl+click", INSIDE, "Control_L", 1, "/otra"),
                ("Shift+click", INSIDE, "Shift_L", 1, "/otra"),
                ("middle click", INSIDE, None, 2, "/otra")]
        proc, win = self.start()
        self.wait_ready()
        for n, (name, where, modifier, button, path) in enumerate(rows, start=1):
            with self.subTest(name):
                self.click(win, where, modifier, button)
                child = self.wait_child(proc, "lumeto.es - " + TITLE)
                shown = wait_until(lambda: self.query("/child-shown")[n - 1:], 60,
                                   what="the child's page")
                # A new window's page: no opener for a link (as browsers do for _blank).
                self.assertEqual(shown, [{"path": path, "opener": "false"}])
                self.display.press_keys(child, "Control_L", "w")
                wait_until(lambda: not self.children(proc), 30, what="Ctrl+W to close the child")
                self.assertIsNone(proc.poll())
        # The main window stayed where it was, and nothing went to the desktop.
        self.assertEqual(self.sentinel(win), [])
        self.assertEqual(len(self.requests("/dashboard/")), 1)

    def test_pop_up_sign_in_reaches_its_opener_and_closes_itself(self):
        proc, win = self.start()
        self.wait_ready()
        self.click(win, POPUP)
        self.wait_child(proc, "accounts.google.com - " + TITLE)
        message = wait_until(lambda: self.query("/mensaje"), 60, what="the pop-up's message")
        self.assertEqual(message, [{"data": "sesion-abierta",
                                    "origin": "https://accounts.google.com"}])
        # The pop-up's own report is a request of its own: it may arrive after the message's.
        self.assertEqual(wait_until(lambda: self.query("/signin-shown"), 30,
                                    what="the pop-up's report"), [{"opener": "true"}])
        wait_until(lambda: not self.children(proc), 30, what="the pop-up to close itself")
        self.assertIsNone(proc.poll())
        self.assertEqual(self.sentinel(win), [])

    def test_the_bound_on_child_windows(self):
        proc, win = self.start()
        self.wait_ready()
        while len(self.children(proc)) < 8:
            before = len(self.children(proc))
            self.click(win, BLANK_IN)
            try:
                wait_until(lambda: len(self.children(proc)) > before, 20, what="a child window")
            except AssertionError:
                pass  # a click that came too late for its own effect on a busy machine: again
            # Without a window manager the child lies over the main window: raise the main one.
            win.configure(stack_mode=X.Above)
            self.display.x.sync()
        # The ninth opens nothing; the sentinel's click after it goes out alone.
        self.click(win, BLANK_IN)
        self.assertEqual(self.sentinel(win), [])
        self.assertEqual(len(self.children(proc)), 8)
        self.assertEqual(len(self.requests("/pdf")), 8)

    def test_a_pop_ups_messages_on_its_openers_channel_are_refused(self):
        # The engine gives a page's new window its opener's message channel and does not say
        # who posted: nothing posted there is taken while the child is open.
        self.site.page("/signin", """<!doctype html><title>Entrar</title><script>
window.webkit.messageHandlers.ipc.postMessage('{"cmd":"x"}');
fetch('/posted');
</script>""")
        proc, win = self.start()
        self.wait_ready()
        self.click(win, POPUP)
        self.wait_child(proc, "accounts.google.com - " + TITLE)
        wait_until(lambda: self.requests("/posted"), 60, what="the pop-up's message")
        wait_until(lambda: self.ours("a child window shares the channel"), 30,
                   what="the refusal")

    def test_closing_the_main_window_ends_the_app_with_its_children(self):
        proc, win = self.start()
        self.wait_ready()
        self.click(win, BLANK_IN)
        self.wait_child(proc, "lumeto.es - " + TITLE)
        wait_until(lambda: self.query("/child-shown"), 60, what="the child's page")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)


class WithoutInputTest(NewWindowCase):
    def test_window_open_without_input_opens_nothing_and_hands_off_nothing(self):
        self.site.page("/dashboard/", WITHOUT_INPUT)
        self.site.page("/pdf", CHILD)
        self.site.page("/otra", CHILD)
        proc, win = self.start()
        tried = wait_until(lambda: self.query("/tried"), 60, what="the page's attempts")
        self.assertEqual(tried, [{"nulls": "4"}])
        self.assertEqual(self.sentinel(win), [])
        self.assertEqual(self.children(proc), [])
        self.assertEqual(self.requests("/pdf") + self.requests("/otra"), [])


    def test_a_forged_gesture_opens_nothing_and_hands_off_nothing(self):
        self.site.page("/dashboard/", FORGED)
        self.site.page("/pdf", CHILD)
        proc, win = self.start()
        forged = wait_until(lambda: self.query("/forged"), 60, what="the page's attempts")
        self.assertEqual(forged, [{"nulls": "2"}])
        self.assertEqual(self.sentinel(win), [])
        self.assertEqual(self.children(proc), [])
        self.assertEqual(self.requests("/pdf"), [])


class FrameTest(NewWindowCase):
    def test_an_outside_sub_frame_loads_in_place_and_is_never_handed_off(self):
        self.site.page("/dashboard/", FRAMED)
        self.site.page("/marco", FRAMED.replace("/sentinel", "/sentinel-hija"))
        self.site.page("/mapa", MAP)
        self.site.page("/mapa-shown", "")
        proc, win = self.start()
        # The main window's frame, then the same page in a child window.
        shown = wait_until(lambda: self.query("/mapa-shown"), 60, what="the outside frame")
        self.assertEqual(shown, [{"top": "false"}])
        self.assertEqual(self.sentinel(win), [])
        self.click(win, BLANK_IN)
        child = self.wait_child(proc, "lumeto.es - " + TITLE)
        shown = wait_until(lambda: self.query("/mapa-shown")[1:], 60, what="the child's frame")
        self.assertEqual(shown, [{"top": "false"}])
        self.assertEqual(self.sentinel(child, "https://outside.test/sentinel-hija"),
                         ["xdg-open https://outside.test/sentinel"])
        self.assertEqual([r[1] for r in self.requests("/mapa")], ["outside.test"] * 2)


    def test_a_frame_that_navigates_the_top_meets_the_main_frames_rules(self):
        # An outside frame moves the top document when the user clicks in it (the engine
        # refuses it without the user's activation): the window stays on its page and the
        # address goes to the desktop, as a click on a link of the page would.
        self.site.page("/dashboard/", FRAMED.replace("/mapa", "/salto"))
        self.site.page("/salto", "<!doctype html><body style='margin:0;height:140px' "
                       "onclick=\"top.location = 'https://outside.test/arriba'\">"
                       "<script>requestAnimationFrame(() => requestAnimationFrame(() => "
                       "fetch('https://outside.test/salto-ready')))</script>")
        self.site.page("/arriba", "<!doctype html><title>Fuera</title>"
                       "<script>fetch('/arriba-shown')</script>")
        proc, win = self.start()
        wait_until(lambda: self.requests("/salto-ready"), 60, what="the outside frame")
        self.display.click(win, 100, 260)
        calls = wait_until(lambda: self.launchers.calls(), 60, what="the top's hand-off")
        self.assertEqual(calls, ["xdg-open https://outside.test/arriba"])
        self.assertEqual(self.sentinel(win), ["xdg-open https://outside.test/arriba"])
        self.assertEqual(self.requests("/arriba-shown"), [])
        self.assertEqual(len(self.requests("/dashboard/")), 1)


class CommandLineTest(NewWindowCase):
    def test_a_second_start_with_an_in_app_address_shows_it_in_the_running_window(self):
        self.site.page("/facturas/12", "<!doctype html><title>Factura</title>"
                       "<script>fetch('/factura-shown')</script>")
        proc, win = self.start()
        wait_until(lambda: self.requests("/dashboard/"), 60, what="the dashboard")
        second = self.start_app("https://lumeto.es/facturas/12")
        self.assertEqual(self.wait_exit(second), 0)
        self.assertEqual(second.stderr.read(), "")
        wait_until(lambda: self.requests("/factura-shown"), 60, what="the invoice")
        self.assertIsNone(proc.poll())
        self.assertEqual(self.display.windows_titled(TITLE), [win])

    def test_other_arguments_are_refused_with_one_line_and_change_nothing(self):
        proc, win = self.start()
        wait_until(lambda: self.requests("/dashboard/"), 60, what="the dashboard")
        rows = [["https://outside.test/x"], ["http://lumeto.es/facturas/12"],
                ["javascript:alert(1)"], ["--abrir"], ["/etc/passwd"],
                ["https://lumeto.es/a", "https://lumeto.es/b"], ["https://outside.test/\nfalsa"]]
        for args in rows:
            with self.subTest(args=args):
                other = self.start_app(*args)
                self.assertEqual(self.wait_exit(other), 2)
                err = other.stderr.read()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(("not an address the app shows: ",
                                                "lumeto-desktop takes at most one address",
                                                "lumeto-desktop: opci\u00f3n no reconocida")), err)
        # Nothing reached the running app: a plain second start still finds it answering, and
        # the dashboard was loaded once.
        again = self.start_app()
        self.assertEqual(self.wait_exit(again), 0)
        self.assertEqual(len(self.requests("/dashboard/")), 1)
        self.assertEqual(self.site.requests[-1][2], "/dashboard/")
        self.assertIsNone(proc.poll())

    def test_a_first_start_with_an_address_opens_there(self):
        self.site.page("/facturas/12", "<!doctype html><title>Factura</title>"
                       "<script>fetch('/factura-shown')</script>")
        proc, win = self.start("https://lumeto.es/facturas/12")
        wait_until(lambda: self.requests("/factura-shown"), 60, what="the invoice")
        self.assertEqual(self.requests("/dashboard/"), [])
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
