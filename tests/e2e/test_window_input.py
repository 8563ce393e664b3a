"""Window input seen by the page: the mouse's side buttons as DOM events, and drags from another
program, which reach the page either as its own DOM drag events or as the host's drag events."""

import os
import select
import subprocess
import sys
import time

from Xlib import X
from Xlib.ext import xtest

from harness import E2ETestCase, LOCAL_VIEW, TITLE, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))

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


# Records the page's DOM drag events and the host's drag events, in the order they arrive. Only
# our own local pages may listen to host events, so this runs in the local page.
RECORD_DRAGS = """
const done = arguments[arguments.length - 1];
const bridge = window.__LUMETO_BRIDGE__;
window.seen = [];
for (const type of ["dragenter", "dragover", "dragleave", "drop"])
  addEventListener(type, e => { e.preventDefault(); seen.push(["dom", e.type]); }, true);
(async () => {
  for (const kind of ["enter", "over", "leave", "drop"]) {
    const handler = bridge.registerCallback(
        e => seen.push(["host", kind, e.payload.paths]));
    await bridge.invoke("plugin:event|listen", {event: "lumeto://drag-" + kind,
                                                 target: {kind: "Any"}, handler});
  }
  done("ok");
})().catch(e => done(String(e)));
"""

# A round trip through the bridge: host events emitted before it have reached the page after it.
ROUND_TRIP = """
const done = arguments[arguments.length - 1];
window.__LUMETO_BRIDGE__.invoke("plugin:app|version").then(() => done(seen), e => done(String(e)));
"""


def summary(seen):
    """The host's events with repeats in a row (a drag's stream of motion) counted once; the DOM
    event types in the order they first came (the page's elements each see an enter and a leave
    as the pointer crosses them, so those repeat) and the last DOM event."""
    host = []
    for e in (e[1:] for e in seen if e[0] == "host"):
        if not host or host[-1] != e:
            host.append(e)
    dom = [e[1] for e in seen if e[0] == "dom"]
    return {"host": host, "dom": list(dict.fromkeys(t for t in dom if t != "dragleave")),
            "last dom": dom[-1:]}


def read_line(proc, timeout):
    """The next line the process prints, or "" if none comes in time."""
    if not select.select([proc.stdout], [], [], timeout)[0]:
        return ""
    return proc.stdout.readline()


class DragTest(E2ETestCase):
    SOURCE_AT = (1700, 900)  # clear of the app's window, whose centre is the drop point

    def drag_source(self, offers):
        proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "drag_source.py"), *map(str, self.SOURCE_AT),
             *(f"{t}={d}" for t, d in offers)],
            env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        self.procs.append(proc)
        self.assertEqual(read_line(proc, 30), "ready\n", "the drag source did not start")
        return proc

    def drag(self, to_x, to_y):
        """Presses on the source, moves onto (to_x, to_y) in steps as a hand would, lets go."""
        d = self.display.x
        x0, y0 = self.SOURCE_AT[0] + 60, self.SOURCE_AT[1] + 40
        xtest.fake_input(d, X.MotionNotify, x=x0, y=y0)
        d.sync()
        time.sleep(0.2)
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        steps = 20
        for i in range(1, steps + 1):
            xtest.fake_input(d, X.MotionNotify, x=x0 + (to_x - x0) * i // steps,
                             y=y0 + (to_y - y0) * i // steps)
            d.sync()
            time.sleep(0.05)
        # Some motion over the target, for the XDND exchange to settle on it.
        for i in range(6):
            xtest.fake_input(d, X.MotionNotify, x=to_x + i, y=to_y + i)
            d.sync()
            time.sleep(0.1)
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()

    def test_drag_kinds(self):
        wd = self.webdriver(binary=LOCAL_VIEW)
        wait_until(lambda: wd.title == TITLE, 30, what="the local page")
        self.assertEqual(wd.execute_async(RECORD_DRAGS), "ok")
        win = self.display.windows_titled(TITLE)[0]
        root = self.display.x.screen().root
        pos = win.translate_coords(root, 0, 0)
        width, height = self.display.geometry(win)
        target = (-pos.x + width // 2, -pos.y + height // 2)
        path = os.path.join(self.tmp, "informe 1.pdf")
        with open(path, "w") as f:
            f.write("%PDF")
        dom = {"host": [], "dom": ["dragenter", "dragover", "drop"], "last dom": ["drop"]}
        rows = [
            # (what the source offers, what the page sees)
            ([("text/uri-list", "file://" + path.replace(" ", "%20"))],
             # A drop ends the drag by itself: no leave before it, and nothing for the DOM.
             {"host": [["enter", [path]], ["over", [path]], ["drop", [path]]], "dom": [],
              "last dom": []}),
            ([("text/uri-list", "https://example.test/a"), ("text/plain", "https://example.test/a")],
             dom),
            ([("text/plain", "hola")], dom),
        ]
        for offers, expected in rows:
            with self.subTest(offers=[t for t, _ in offers]):
                wd.execute("seen.length = 0")
                source = self.drag_source(offers)
                try:
                    self.drag(*target)
                    try:
                        wait_until(lambda: any(e[1] == "drop" for e in wd.execute("return seen")),
                                   20, what="the drop")
                    except AssertionError:
                        pass  # what the page saw instead shows below
                    self.assertEqual(summary(wd.execute_async(ROUND_TRIP)), expected)
                    self.assertEqual(read_line(source, 10), "ended\n")
                finally:
                    # Out of the way of the next row's source, which takes the same place.
                    source.terminate()
                    source.wait(10)
