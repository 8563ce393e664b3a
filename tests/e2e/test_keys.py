"""The window's own keys, pressed on the real keyboard (XTest): find, print, full screen,
history and reload, on a US and a Russian layout. The page comes first: a key it consumes is
never ours, except F11 and Escape in full screen; the reload keys reach a page that cannot
answer anyway."""

import time
import urllib.parse

from Xlib import X
from Xlib.ext import xtest

from harness import E2ETestCase, TITLE, wait_until

# The keyboard's own Back and Forward keys (keysyms).
XF86_BACK = 0x1008FF26
XF86_FORWARD = 0x1008FF27

# Three matches of "cliente" in any case; every key the page sees and every selection it gets is
# reported to the site.
FIND_PAGE = """<!doctype html><title>Panel</title>
<body onload="fetch('/shown')">
<p>Cliente Ana</p><p>Facturas</p><p>cliente Luis</p><p>Pedidos</p><p>CLIENTE Marta</p>
<script>
addEventListener("keydown", e => fetch("/key?" + encodeURIComponent(e.key)));
document.addEventListener("selectionchange", () => {
  const s = getSelection().toString();
  if (s) fetch("/selected?" + encodeURIComponent(s));
});
</script>"""

# A page with its own find box on Ctrl+F and its own print button on Ctrl+P.
OWN_KEYS_PAGE = """<!doctype html><title>Panel</title>
<body onload="fetch('/shown')"><p>cliente</p>
<script>
addEventListener("keydown", e => {
  if (e.ctrlKey && (e.key === "f" || e.key === "p")) {
    e.preventDefault();
    fetch("/page-" + e.key);
  }
});
</script>"""


# What the window manager says of a window in full screen.
FULL = "_NET_WM_STATE_FULLSCREEN"


class KeysTest(E2ETestCase):
    def start(self, **env):
        proc = self.start_logged(**env)
        win = self.wait_window(proc)
        wait_until(lambda: self.requested("/shown"), 60, what="the page")
        return proc, win

    def requested(self, path):
        return [urllib.parse.unquote(r[2].partition("?")[2]) for r in self.site.requests
                if r[2].split("?")[0] == path]

    def wait_log(self, text, count=1, timeout=30):
        try:
            return wait_until(lambda: len(self.ours(text)) >= count, timeout, what=repr(text))
        except AssertionError as e:
            raise AssertionError(f"{e}; our log: {self.ours('')[-15:]}") from None

    def find_cliente(self):
        """The app on the find page, its bar open on the first of the three matches."""
        self.site.page("/dashboard/", FIND_PAGE)
        proc, win = self.start()
        # A search sent while the engine turns spell checking on (once, after the first page)
        # can go unanswered: the bar is opened after that.
        self.wait_log("spell checking on")
        self.display.press_keys(win, "Control_L", "f")
        self.wait_log("find bar opened")
        self.wait_log("find bar has the keyboard")
        for letter in "cliente":
            self.display.press_keys(win, letter)
        self.wait_log("find: match 1 of 3")
        return proc, win

    def test_find_counts_steps_and_gives_the_keyboard_back(self):
        proc, win = self.find_cliente()
        # The page saw Ctrl+F (and let it pass); the letters went to the bar, not to the page
        # (the page's key after Escape below orders that check). Each key's report is a request
        # of its own: they may arrive in any order.
        wait_until(lambda: sorted(self.requested("/key")) == ["Control", "f"], 30,
                   what="the page's Ctrl+F")
        # The current match is the page's selection.
        wait_until(lambda: self.requested("/selected"), 30, what="the first match selected")
        self.assertEqual(self.requested("/selected")[-1].lower(), "cliente")
        rows = [
            (("F3",), "find: match 2 of 3"),
            (("Return",), "find: match 3 of 3"),
            (("F3",), "find: match 1 of 3"),  # wraps around
            (("Shift_L", "Return"), "find: match 3 of 3"),
            (("Shift_L", "F3"), "find: match 2 of 3"),
        ]
        seen = {}
        for keys, expected in rows:
            with self.subTest(keys=keys):
                seen[expected] = len(self.ours(expected)) + 1
                self.display.press_keys(win, *keys)
                self.wait_log(expected, seen[expected])
        self.display.press_keys(win, "x")
        self.wait_log("find: no matches")
        self.display.press_keys(win, "Escape")
        self.wait_log("find bar closed")
        # The page has the keyboard again.
        self.display.press_keys(win, "a")
        wait_until(lambda: sorted(self.requested("/key")) == ["Control", "a", "f"], 30,
                   what="the page's key")
        self.assertEqual(self.ours("key: escape"), [])  # Escape in the bar is the bar's own
        self.assertEqual(self.launchers.calls(), [])
        self.assertIsNone(proc.poll())

    def test_an_open_find_bar_searches_the_next_page(self):
        proc, win = self.find_cliente()
        self.display.press_keys(win, "F3")
        self.wait_log("find: match 2 of 3")
        # Typing searched each prefix; from here on a first match is the new page's.
        firsts = len(self.ours("find: match 1 of 3"))
        # The page takes the keyboard and is reloaded; the bar stays open and starts over.
        self.display.click(win, 400, 300)
        self.display.press_keys(win, "F5")
        wait_until(lambda: len(self.requested("/shown")) == 2, 30, what="the page again")
        self.wait_log("find: match 1 of 3", firsts + 1)
        self.assertIsNone(proc.poll())

    def test_keys_the_page_consumes_stay_the_pages(self):
        self.site.page("/dashboard/", OWN_KEYS_PAGE)
        proc, win = self.start()
        self.display.press_keys(win, "Control_L", "f")
        self.display.press_keys(win, "Control_L", "p")
        # Escape, which the page leaves alone, comes to us after the two keys before it.
        self.display.press_keys(win, "Escape")
        self.wait_log("key: escape")
        # Each key's report is a request of its own; they may arrive in either order.
        wait_until(lambda: self.requested("/page-p") and self.requested("/page-f"), 30,
                   what="the page's Ctrl+F and Ctrl+P")
        self.assertEqual(len(self.requested("/page-f")), 1)
        self.assertEqual(self.ours("key: find"), [])
        self.assertEqual(self.ours("find bar"), [])
        self.assertEqual(self.ours("print"), [])
        self.assertIsNone(proc.poll())

    def test_ctrl_p_opens_the_print_dialog(self):
        self.site.page("/dashboard/", FIND_PAGE)
        proc, win = self.start()
        self.display.press_keys(win, "Control_L", "p")
        self.wait_log("print dialog opened")

        def dialog():
            return [w for w, name in self.display.windows()
                    if name != TITLE and self.display.window_pid(w) == proc.pid]
        shown = wait_until(dialog, 60, what="the print dialog")
        self.assertEqual(len(shown), 1)
        self.display.press_keys(shown[0], "Escape")
        self.wait_log("print dialog closed: cancelled")
        wait_until(lambda: not dialog(), 30, what="the dialog to go")
        self.assertEqual(self.launchers.calls(), [])
        self.assertIsNone(proc.poll())

    def assert_f11_toggles_and_escape_leaves(self, win):
        for keys, expect_full in [(("F11",), True), (("F11",), False), (("F11",), True),
                                  (("Escape",), False)]:
            with self.subTest(keys=keys, full=expect_full):
                self.display.press_keys(win, *keys)
                wait_until(lambda: (FULL in self.display.wm_state(win)) == expect_full, 30,
                           what="the window's full-screen state")

    def test_f11_toggles_full_screen_and_escape_leaves_it(self):
        self.start_window_manager()
        self.site.page("/dashboard/", FIND_PAGE)
        proc, win = self.start()
        self.assert_f11_toggles_and_escape_leaves(win)
        # Escape outside full screen is the page's as much as ever: it sees it, nothing changes.
        keys_before = len(self.requested("/key"))
        self.display.press_keys(win, "Escape")
        self.display.press_keys(win, "b")
        wait_until(lambda: len(self.requested("/key")) >= keys_before + 2, 30,
                   what="the page's keys")
        self.assertNotIn(FULL, self.display.wm_state(win))
        self.assertIsNone(proc.poll())

    def keycodes(self, *names):
        from Xlib import XK
        return [self.display.x.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]

    def press_codes(self, win, codes):
        """Presses hardware keys by code together, whatever the layout makes of them."""
        d = self.display.x
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        for c in codes:
            xtest.fake_input(d, X.KeyPress, c)
        for c in reversed(codes):
            xtest.fake_input(d, X.KeyRelease, c)
        d.sync()

    def set_layout(self, layout):
        import subprocess
        subprocess.run(["setxkbmap", "-display", self.display.name, "-layout", layout], check=True)
        self.addCleanup(subprocess.run, ["setxkbmap", "-display", self.display.name, "-layout",
                                         "us"], check=True)

    def test_shortcuts_work_on_a_russian_layout(self):
        self.site.page("/dashboard/", FIND_PAGE)
        # The keys as a US keyboard has them, before the layout changes what they type.
        ctrl_f, ctrl_r, ctrl_p, escape = (self.keycodes("Control_L", k)
                                          for k in ("f", "r", "p", "Escape"))
        self.set_layout("ru,us")  # Russian active
        proc, win = self.start()
        self.press_codes(win, ctrl_f)
        self.wait_log("find bar opened")
        # The page saw the Russian letter: the layout was the Russian one. (Its report is a
        # request that may arrive after the bar opened.)
        wait_until(lambda: "\u0430" in self.requested("/key"), 30, what="the page's Russian key")
        # (Repeated: a press that comes before the bar's entry has the focus goes to the page.)
        wait_until(lambda: self.ours("find bar closed") or self.press_codes(win, escape[1:]), 30,
                   interval=1, what="the find bar to close")
        self.press_codes(win, ctrl_r)
        wait_until(lambda: len(self.requested("/shown")) == 2, 30, what="the reload on Ctrl+R")
        self.press_codes(win, ctrl_p)
        self.wait_log("print dialog opened")

        def dialog():
            return [w for w, name in self.display.windows()
                    if name != TITLE and self.display.window_pid(w) == proc.pid]
        shown = wait_until(dialog, 60, what="the print dialog")
        self.press_codes(shown[0], escape[1:])
        self.wait_log("print dialog closed: cancelled")
        self.assertIsNone(proc.poll())

    def test_a_page_keeps_its_reload_keys_and_a_hung_page_still_reloads(self):
        # An accounting client's own Ctrl+R and Ctrl+Shift+R; "h" hangs the page's process.
        self.site.page("/dashboard/", """<!doctype html><title>Panel</title>
<body onload="fetch('/shown')"><script>
addEventListener("keydown", e => {
  if (e.ctrlKey && e.key.toLowerCase() === "r") {
    e.preventDefault();
    fetch("/page-r?" + (e.shiftKey ? "shift" : "plain"));
  } else if (e.key === "h") {
    fetch("/hanging").then(() => { for (;;) {} });
  } else {
    fetch("/key?" + encodeURIComponent(e.key));
  }
});
</script>""")
        proc, win = self.start()
        self.display.press_keys(win, "Control_L", "r")
        self.display.press_keys(win, "Control_L", "Shift_L", "R")
        wait_until(lambda: sorted(self.requested("/page-r")) == ["plain", "shift"], 30,
                   what="the page's own Ctrl+R and Ctrl+Shift+R")
        # Ordered after them: a key the page leaves alone.
        self.display.press_keys(win, "x")
        wait_until(lambda: "x" in self.requested("/key"), 30, what="the page's key")
        self.assertEqual(len(self.requested("/shown")), 1)
        self.assertEqual(self.ours("key: reload"), [])
        # F5 the page leaves alone: a reload.
        self.display.press_keys(win, "F5")
        wait_until(lambda: len(self.requested("/shown")) == 2, 30, what="the reload on F5")
        # A hung page answers no key: F5 still reloads it, in a new process.
        self.display.press_keys(win, "h")
        wait_until(lambda: self.requested("/hanging"), 30, what="the page to hang")
        self.display.press_keys(win, "F5")
        wait_until(lambda: len(self.requested("/shown")) == 3, 60, what="the hung page reloaded")
        self.wait_log("key: reload (the page did not answer)")
        self.assertIsNone(proc.poll())

    def test_f11_and_escape_leave_full_screen_over_a_page_that_cancels_every_key(self):
        self.start_window_manager()
        self.site.page("/dashboard/", """<!doctype html><title>Panel</title>
<body onload="fetch('/shown')"><script>
addEventListener("keydown", e => { e.preventDefault(); fetch("/key?" + encodeURIComponent(e.key)); });
</script>""")
        proc, win = self.start()
        self.assert_f11_toggles_and_escape_leaves(win)
        # Neither key reached the page while it mattered; Escape outside full screen does.
        self.display.press_keys(win, "Escape")
        wait_until(lambda: self.requested("/key") == ["Escape"], 30, what="the page's Escape")
        self.assertNotIn(FULL, self.display.wm_state(win))
        self.assertIsNone(proc.poll())

    def click(self, win):
        """A real left click in the middle of the window."""
        d = self.display.x
        pos = win.translate_coords(d.screen().root, 0, 0)
        width, height = self.display.geometry(win)
        xtest.fake_input(d, X.MotionNotify, x=-pos.x + width // 2, y=-pos.y + height // 2)
        xtest.fake_input(d, X.ButtonPress, 1)
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()

    def test_history_keys(self):
        # The user follows a link to the second page; each page reports every time it shows (from
        # the engine's page cache too).
        self.site.page("/dashboard/", """<!doctype html><title>Panel</title>
            <script>addEventListener("pageshow", () => fetch("/shown?1"));</script>
            <a href="/dashboard/2" style="display:block;height:100vh">dos</a>""")
        self.site.page("/dashboard/2", """<!doctype html><title>Panel</title><script>
            addEventListener("pageshow", () => fetch("/shown?2"));</script><p>dos</p>""")
        proc, win = self.start()
        self.click(win)
        wait_until(lambda: self.requested("/shown") == ["1", "2"], 60, what="the second page")
        rows = [(("Alt_L", "Left"), "1"), (("Alt_L", "Right"), "2"),
                ((XF86_BACK,), "1"), ((XF86_FORWARD,), "2")]
        # At the end of the history the key does nothing: the next row's page shows it.
        rows += [(("Alt_L", "Right"), None), (("Alt_L", "Left"), "1"), (("Alt_L", "Left"), None),
                 (("Alt_L", "Right"), "2")]
        expected = ["1", "2"]
        for keys, page in rows:
            with self.subTest(keys=keys):
                self.display.press_keys(win, *keys)
                if page is None:
                    continue
                expected.append(page)
                wait_until(lambda: self.requested("/shown") == expected, 30,
                           what=f"page {page} after {keys}")
        self.assertEqual(self.launchers.calls(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
