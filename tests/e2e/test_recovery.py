"""The window never stays dead: it reloads after its page's process ends, retries while the
service cannot be reached, and reloads on the user's reload keys."""

import os
import signal
import socket
import ssl
import struct
import subprocess
import threading
import time
import urllib.parse

from harness import TIME_SCALE, E2ETestCase, Site, wait_until, web_process_of


class RecoveryTest(E2ETestCase):
    def start(self):
        proc = self.start_logged()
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
        # Other keys reload nothing: a key the page reports after them comes from the same
        # document, at the same width.
        self.display.press_keys(win, "Control_L", "F6")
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


# The main window's page for the child-window cases: one large target="_blank" link.
OPENER = """<!doctype html><title>Panel</title><body style="margin:0">
<a target=_blank href="{href}"
   style="position:fixed;left:0;top:0;width:400px;height:300px;background:#cde">hija</a>
<script>requestAnimationFrame(() => requestAnimationFrame(() => fetch('/opener-ready')))</script>"""
CHILD = "<!doctype html><title>Hija</title><body onload=\"fetch('/child-shown')\">"
CHILD_TITLE = "lumeto.es - Lumeto Pro Desktop"


class ChildWindowRecoveryTest(E2ETestCase):
    """A child window comes back by itself as the main one does: it reloads after its web process
    ended, retries a failed load behind the Spanish page, and reloads on F5."""

    def requests(self, path):
        return sum(1 for r in self.site.requests if r[2] == path)

    def open_child(self, href):
        self.site.page("/dashboard/", OPENER.replace("{href}", href))
        proc = self.start_logged()
        win = self.wait_window(proc)
        wait_until(lambda: self.requests("/opener-ready") == 1, 60, what="the opener page")
        self.display.click(win, 200, 150)
        child = wait_until(lambda: self.display.windows_titled(CHILD_TITLE), 60,
                           what="the child window")[0]
        return proc, win, child

    def test_the_child_reloads_after_its_process_ended_and_on_f5(self):
        self.site.page("/hija", CHILD)
        proc, win, child = self.open_child("/hija")
        wait_until(lambda: self.requests("/child-shown") == 1, 60, what="the child's page")
        self.display.press_keys(child, "F5")
        wait_until(lambda: self.requests("/child-shown") == 2, 30, what="the reload on F5")
        self.assertEqual(self.requests("/dashboard/"), 1)
        # The child shares its opener's process (window.opener needs it): both come back.
        web = wait_until(lambda: web_process_of(proc.pid), 30, what="the web process")
        os.kill(web, signal.SIGKILL)
        wait_until(lambda: self.requests("/child-shown") == 3, 60, what="the child's reload")
        wait_until(lambda: self.requests("/dashboard/") == 2, 60, what="the main window's reload")
        self.assertEqual(self.display.windows_titled(CHILD_TITLE), [child])
        self.assertIsNone(proc.poll())

    def test_a_failed_load_in_the_child_shows_the_page_and_is_retried(self):
        self.site.page("/bucle", "", status=302, headers={"Location": "/bucle"})
        proc, win, child = self.open_child("/bucle")
        wait_until(lambda: any("trying again in 2 s" in l for l in self.log), 90,
                   what="the failed load in the child")
        self.site.page("/bucle", CHILD)
        wait_until(lambda: self.requests("/child-shown") == 1, 60, what="the retried load")
        self.assertEqual(self.display.windows_titled(CHILD_TITLE), [child])
        self.assertEqual(self.requests("/dashboard/"), 1)
        self.assertIsNone(proc.poll())


class MisbehavingServer:
    """Port 443 answering every connection badly: "reset" (closed before TLS), "not-http" (TLS,
    then a reply that is not HTTP), "hang" (TLS, then nothing) or "untrusted" (a certificate the
    test CA did not sign)."""

    def __init__(self, mode, tmp):
        self.mode = mode
        self.held = []
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 443))
        self.sock.listen(16)
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if mode == "untrusted":
            cert, key = os.path.join(tmp, "self.pem"), os.path.join(tmp, "self.key")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                            "/CN=lumeto.es", "-addext", "subjectAltName=DNS:lumeto.es",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
        else:
            cert = os.path.join(os.environ["LUMETO_SANDBOX_DIR"], "server.pem")
            key = os.path.join(os.environ["LUMETO_SANDBOX_DIR"], "server.key")
        self.ctx.load_cert_chain(cert, key)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            if self.mode == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
            tls = self.ctx.wrap_socket(conn, server_side=True)
            tls.recv(65536)
            if self.mode == "hang":
                self.held.append(tls)
                return
            tls.sendall(b"this is not HTTP\r\n\r\n")
            tls.close()
        except (OSError, ssl.SSLError):
            conn.close()

    def close(self):
        # Shutting the listening socket down wakes the blocked accept, so the port is free at once.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        for s in self.held:
            s.close()


class FailedLoadTest(E2ETestCase):
    """Every failed main-frame load shows the built-in Spanish page in place of the address and
    is retried, except a certificate failure; a load that does not commit in 30 s has failed."""

    def setUp(self):
        super().setUp()
        self.misbehaving = None
        self.addCleanup(self.serve_normally)

    def misbehave(self, mode):
        self.site.close()
        self.misbehaving = MisbehavingServer(mode, self.tmp)

    def serve_normally(self):
        if self.misbehaving:
            self.misbehaving.close()
            self.misbehaving = None
            type(self).site = Site()
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title>")

    def heading(self, wd):
        return wd.execute("return document.querySelector('h1') && "
                          "document.querySelector('h1').textContent")

    def test_each_failure_shows_the_spanish_page_and_the_retry_loads_the_dashboard(self):
        rows = [
            ("service down", "down", "El servidor no responde"),
            ("reset during the TLS handshake", "reset", "El servidor no responde"),
            ("a reply that is not HTTP", "not-http", "El servidor no responde"),
            ("a redirect loop", "loop", "El servidor no responde"),
            ("no answer at all", "hang", "El servidor no responde"),
            ("an untrusted certificate", "untrusted", "Certificado no válido"),
        ]
        wd = self.webdriver()
        wait_until(lambda: wd.title == "Panel", 60, what="the dashboard")
        for name, mode, heading in rows:
            with self.subTest(name):
                address = "https://lumeto.es/dashboard/"
                if mode == "down":
                    self.site.close()
                    self.misbehaving = type("Down", (), {"close": lambda self: None})()
                elif mode == "loop":
                    address = "https://lumeto.es/bucle"
                    self.site.page("/bucle", "", status=302, headers={"Location": "/bucle"})
                else:
                    self.misbehave(mode)
                wd.execute(f"location.href = {address!r}")
                # The page replaces the failed address (after 30 s for the hung one), keeps it
                # as the view's address and offers the retry link to it; it runs no script.
                wait_until(lambda: self.heading(wd) == heading, 90, what=f"the page for {name}")
                self.assertEqual(wd.url, address)
                self.assertEqual(wd.title, "Lumeto Pro Desktop")
                self.assertEqual(wd.execute("return document.getElementById('reintentar').href"),
                                 address)
                self.assertEqual(wd.execute("return document.scripts.length"), 0)
                text = wd.execute("return document.body.textContent")
                if mode == "loop":
                    self.site.page("/bucle", "<!doctype html><title>Panel</title>")
                self.serve_normally()
                if mode == "untrusted":
                    # Never retried by itself, and no way past it: only the user's retry.
                    self.assertIn("No se volverá a intentar automáticamente.", text)
                    wd.execute("document.getElementById('reintentar').click()")
                else:
                    self.assertIn("Próximo intento automático a las ", text)
                wait_until(lambda: wd.title == "Panel", 60, what=f"the load after {name}")
                self.assertEqual(wd.url, address)

    def test_an_untrusted_certificate_shows_its_page_and_is_not_retried(self):
        self.misbehave("untrusted")
        proc = self.start_logged()
        log = self.log
        self.wait_window(proc)
        wait_until(lambda: any("not trying again" in line for line in log), 60,
                   what="the certificate failure")
        self.assertFalse(any("trying again in" in line for line in log), log)

    def test_retries_due_before_the_error_page_shows_still_back_off(self):
        # At a hundredth of the waits the early retries come due while the engine is still
        # starting the error page of the failure before. Each must still be tried and fail, up
        # to the longest wait and on past it.
        self.misbehave("reset")
        proc = self.start_logged(LUMETO_TEST_TIME_SCALE="0.01")
        log = self.log
        try:
            wait_until(lambda: sum("trying again in 60 s" in line for line in log) >= 2, 120,
                       what="two retries at the longest wait")
        except AssertionError:
            raise AssertionError(f"the retries stopped; our log: {log[-10:]}") from None
        waits = [line.rsplit("trying again in ", 1)[1].strip() for line in log
                 if "trying again in " in line]
        self.assertEqual(waits[:7], ["2 s", "4 s", "8 s", "16 s", "32 s", "60 s", "60 s"])
        self.assertIsNone(proc.poll())

    def test_a_network_that_keeps_changing_does_not_multiply_the_retries(self):
        self.misbehave("reset")
        proc = self.start_logged()
        log = self.log
        self.wait_window(proc)
        changes = [0]
        stop = threading.Event()

        def storm():
            # A route that comes and goes every 0.25 s (of the app's scaled time), as on a flaky
            # network.
            while not stop.is_set():
                verb = "add" if changes[0] % 2 == 0 else "del"
                subprocess.run(["ip", "route", verb, "10.77.0.0/24", "dev", "lo"],
                               capture_output=True)
                changes[0] += 1
                time.sleep(0.25 * TIME_SCALE)
        thread = threading.Thread(target=storm, daemon=True)
        thread.start()
        self.addCleanup(lambda: (stop.set(), thread.join()))
        failures = lambda: sum(1 for line in log if "could not be loaded" in line)
        try:
            wait_until(lambda: any("trying again in 16 s" in line for line in log), 300,
                       what="the backoff to reach 16 s")
        except AssertionError:
            raise AssertionError(f"the backoff did not reach 16 s; our log: {log}") from None
        seen, at = failures(), changes[0]
        # Twenty more changes of the network: before, each one was another attempt.
        wait_until(lambda: changes[0] >= at + 20, 60, what="twenty network changes")
        self.assertLessEqual(failures() - seen, 1, [l for l in log if "could not" in l])
        self.assertIsNone(proc.poll())
