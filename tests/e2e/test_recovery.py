"""The window never stays dead: it reloads after its page's process ends, retries while the
service cannot be reached, and reloads on the user's reload keys."""

import os
import signal
import threading
import urllib.parse

from harness import E2ETestCase, Site, children_of, wait_until


def descendants(pid):
    out = []
    for child in children_of(pid):
        out.append(child)
        out.extend(descendants(child))
    return out


def web_process_of(pid):
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return p
        except OSError:
            pass
    return None


class RecoveryTest(E2ETestCase):
    def start(self):
        proc = self.start_app(G_MESSAGES_DEBUG="lumeto")
        self.log = []
        # Our own log lines, read as they come so the test can order itself on them.
        threading.Thread(target=lambda: [self.log.append(line) for line in proc.stderr],
                         daemon=True).start()
        return proc, self.wait_window(proc)

    def dashboard_loads(self):
        return sum(1 for r in self.site.requests if r[2] == "/dashboard/")

    def test_started_while_the_service_is_down_loads_once_it_is_up(self):
        self.site.close()
        proc, win = self.start()
        wait_until(lambda: any("lumeto-" in l and "trying again in 2 s" in l for l in self.log),
                   60, what="the first failed load")
        wait_until(lambda: any("trying again in 4 s" in l for l in self.log), 60,
                   what="the second failed load")
        type(self).site = Site()
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title>"
                       "<body onload=\"fetch('/shown')\">")
        wait_until(lambda: self.shown() == 1, 60, what="the retried load")
        # Loaded: no more retries after it. A retry is only ever armed with a "trying again"
        # line; the user's reload below is handled after anything the shown page's load set off,
        # so once it is shown no line beyond the two failures' may be there.
        self.display.press_keys(win, "F5")
        wait_until(lambda: self.shown() == 2, 30, what="the reload on F5")
        self.assertEqual([l.rsplit("trying again in ", 1)[1].strip() for l in list(self.log)
                          if "trying again in " in l], ["2 s", "4 s"])
        self.assertEqual(self.dashboard_loads(), 2)
        self.assertIsNone(proc.poll())

    def test_web_process_end_reloads_until_the_third_within_a_minute_and_f5_still_works(self):
        proc, win = self.start()
        wait_until(lambda: self.dashboard_loads() == 1, 60, what="the dashboard")
        for expected in (2, 3):
            web = wait_until(lambda: web_process_of(proc.pid), 30, what="the web process")
            os.kill(web, signal.SIGKILL)
            wait_until(lambda: self.dashboard_loads() == expected, 60,
                       what=f"reload {expected - 1} after the process ended")
            wait_until(lambda: web_process_of(proc.pid) not in (None, web), 30,
                       what="a new web process")
        os.kill(web_process_of(proc.pid), signal.SIGKILL)
        wait_until(lambda: any("not reloading" in l for l in self.log), 30,
                   what="the third end within a minute")
        # A second launch asks this one to present its window and returns once it has: by then
        # whatever the third end set off has run, and no page process was started again.
        second = self.start_app()
        self.assertEqual(self.wait_exit(second), 0)
        self.assertIsNone(web_process_of(proc.pid))
        self.assertEqual(self.dashboard_loads(), 3)
        # The user can still bring it back.
        self.display.press_keys(win, "F5")
        wait_until(lambda: self.dashboard_loads() == 4, 30, what="the reload on F5")
        self.assertIsNone(proc.poll())

    def dashboard_requests(self):
        """The request headers of each dashboard load, in order."""
        return [r[4] for r in self.site.requests if r[2] == "/dashboard/"]

    def test_reload_keys(self):
        # The page reports each of its loads, so keys are pressed only once a document is shown
        # (a key pressed while the first response is still on its way can be lost with it). It
        # also reports the keys it gets, with its own document number and its width in CSS
        # pixels, which a zoom would change.
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title>"
                       "<body onload=\"fetch('/shown')\"><script>"
                       "const doc = Math.random().toString(36).slice(2);"
                       "addEventListener('keydown', (e) => fetch('/tecla?' + new URLSearchParams("
                       "{key: e.key, doc, width: innerWidth})));"
                       "fetch('/documento?' + new URLSearchParams({doc, width: innerWidth}));"
                       "</script>")
        proc, win = self.start()
        wait_until(lambda: self.shown() == 1, 60, what="the dashboard")
        # A reload that bypasses the cache asks every cache on the way for a fresh copy; a plain
        # one does not (this page gave nothing to revalidate with).
        for n, keys, bypass in [(2, ("F5",), False), (3, ("Control_L", "r"), False),
                                (4, ("Shift_L", "F5"), True),
                                (5, ("Control_L", "Shift_L", "R"), True)]:
            self.display.press_keys(win, *keys)
            wait_until(lambda: self.shown() == n, 30, what=f"reload on {keys}")
            headers = self.dashboard_requests()[n - 1]
            expected = "no-cache" if bypass else None
            self.assertEqual((headers.get("Cache-Control"), headers.get("Pragma")),
                             (expected, expected), keys)
        shown = wait_until(lambda: self.reports("/documento?")[4:], 30, what="the fifth document")
        # Zoom keys stay off and other keys reload nothing: a key the page reports after them
        # comes from the same document, at the same width.
        self.display.press_keys(win, "Control_L", "plus")
        self.display.press_keys(win, "r")
        self.display.press_keys(win, "x")
        keys = wait_until(lambda: [k for k in self.reports("/tecla?") if k["key"] == "x"], 30,
                          what="the page's report of the last key")
        self.assertEqual((keys[0]["doc"], keys[0]["width"]), (shown[0]["doc"], shown[0]["width"]))
        self.display.press_keys(win, "F5")
        wait_until(lambda: self.shown() == 6, 30, what="the last reload")
        self.assertEqual(self.dashboard_loads(), 6)
        last = wait_until(lambda: self.reports("/documento?")[5:], 30, what="the sixth document")
        self.assertEqual(last[0]["width"], shown[0]["width"])

    def reports(self, prefix):
        return [dict(urllib.parse.parse_qsl(r[2][len(prefix):])) for r in self.site.requests
                if r[2].startswith(prefix)]

    def shown(self):
        return sum(1 for r in self.site.requests if r[2] == "/shown")
