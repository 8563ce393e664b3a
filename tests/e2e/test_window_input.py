"""Window input seen by the page: the mouse's side buttons as DOM events."""

import time

from Xlib import X
from Xlib.ext import xtest

from harness import E2ETestCase, TITLE, wait_until

RECORDER = """<!doctype html><title>Panel</title><body style="height:100vh;margin:0">
<script>
window.seen = [];
for (const type of ["mousedown", "mouseup"])
  addEventListener(type, e => seen.push([e.type, e.button, e.detail]));
</script>"""


class SideButtonTest(E2ETestCase):
    def click(self, win, button, times):
        d = self.display.x
        pos = win.translate_coords(d.screen().root, 0, 0)
        xtest.fake_input(d, X.MotionNotify, x=-pos.x + 200, y=-pos.y + 200)
        for _ in range(times):
            xtest.fake_input(d, X.ButtonPress, button)
            xtest.fake_input(d, X.ButtonRelease, button)
        d.sync()

    def test_side_button_clicks(self):
        self.site.page("/dashboard/", RECORDER)
        wd = self.webdriver()
        wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
        win = self.display.windows_titled(TITLE)[0]
        rows = [
            # (X button, presses in a row, what the page sees)
            (8, 1, [["mousedown", 3, 1], ["mouseup", 3, 1]]),
            (9, 1, [["mousedown", 4, 1], ["mouseup", 4, 1]]),
            # A double click: one mousedown per press, the second release counts two.
            (8, 2, [["mousedown", 3, 1], ["mouseup", 3, 1],
                    ["mousedown", 3, 1], ["mouseup", 3, 2]]),
        ]
        for button, times, expected in rows:
            with self.subTest(button=button, times=times):
                wd.execute("seen.length = 0")
                self.click(win, button, times)
                # Then a left click, whose own events mark the end of the row.
                self.click(win, 1, 1)
                got = wait_until(lambda: (lambda s: s if len(s) >= len(expected) + 2 else None)(
                    wd.execute("return seen")), 20, what="the row's events")
                self.assertEqual(got[:-2], expected)
                self.assertEqual([e[:2] for e in got[-2:]], [["mousedown", 0], ["mouseup", 0]])
                self.assertEqual(wd.url, "https://lumeto.es/dashboard/")
                time.sleep(0.6)  # the next row's first press must not join this double click
