"""The window never stays dead: it reloads after its page's process ends, retries while the
service cannot be reached, and reloads on the user's reload keys."""

import os
import signal
import threading
import time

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
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title>")
        wait_until(lambda: self.dashboard_loads() >= 1, 60, what="the retried load")
        # Loaded: no more retries after it.
        time.sleep(5)
        self.assertEqual(self.dashboard_loads(), 1)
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
        time.sleep(1.0)
        self.assertEqual(self.dashboard_loads(), 3)
        # The user can still bring it back.
        self.display.press_keys(win, "F5")
        wait_until(lambda: self.dashboard_loads() == 4, 30, what="the reload on F5")
        self.assertIsNone(proc.poll())

    def test_reload_keys(self):
        # The page reports each of its loads, so keys are pressed only once a document is shown
        # (a key pressed while the first response is still on its way can be lost with it).
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title>"
                       "<body onload=\"fetch('/shown')\">")
        proc, win = self.start()
        wait_until(lambda: self.shown() == 1, 60, what="the dashboard")
        for n, keys in enumerate([("F5",), ("Control_L", "r"), ("Shift_L", "F5"),
                                  ("Control_L", "Shift_L", "R")], start=2):
            self.display.press_keys(win, *keys)
            wait_until(lambda: self.shown() == n, 30, what=f"reload on {keys}")
        # Zoom keys stay off and other keys reload nothing.
        self.display.press_keys(win, "Control_L", "plus")
        self.display.press_keys(win, "r")
        self.display.press_keys(win, "F5")
        wait_until(lambda: self.shown() == 6, 30, what="the last reload")
        time.sleep(0.5)
        self.assertEqual(self.dashboard_loads(), 6)

    def shown(self):
        return sum(1 for r in self.site.requests if r[2] == "/shown")
