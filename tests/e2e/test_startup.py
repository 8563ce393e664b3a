"""Start-up, the main window and the end of the run, seen from outside the process."""

import os
import subprocess
import time

from harness import APP, E2ETestCase, LAUNCHERS, TITLE, wait_until


class StartupTest(E2ETestCase):
    def test_options_answer_before_anything_starts(self):
        # (arguments, status, what standard output starts with, standard error)
        refusal = "lumeto-desktop: opción no reconocida: {} (lumeto-desktop --help muestra las opciones)\n"
        cases = [
            (["--version"], 0, "Lumeto Pro Desktop 0.2.0\n", ""),
            (["--help"], 0, "Uso: lumeto-desktop", ""),
            (["https://lumeto.es/", "--help"], 0, "Uso: lumeto-desktop", ""),
            (["--verbose"], 2, "", refusal.format("--verbose")),
            (["--help", "-x"], 2, "", refusal.format("-x")),
            (["--gapplication-service"], 2, "", refusal.format("--gapplication-service")),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                # The display is there: a start would open a window and make the data folders.
                proc = self.start_app(*args)
                self.assertEqual(self.wait_exit(proc), status)
                self.assertTrue(proc.stdout.read().startswith(out))
                self.assertEqual(proc.stderr.read(), err)
                for name in ("data", "cache", "config", "state"):
                    self.assertFalse(os.path.exists(os.path.join(self.tmp, name)), name)
                self.assertEqual(os.listdir(self.home), [])

    def test_without_display_ends_with_101_and_diagnostic(self):
        proc = self.start_app(DISPLAY=None, WAYLAND_DISPLAY=None)
        status = self.wait_exit(proc)
        self.assertEqual(status, 101)
        self.assertIn("Failed to initialize gtk backend!", proc.stderr.read())

    def test_a_window_manager_keeps_the_window_at_its_minimum_size(self):
        # The minimum is a hint for the window manager: with one running, a request to shrink the
        # window below it ends at the minimum.
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
        self.addCleanup(lambda: (wm.terminate(), wm.wait(10)))
        x = self.display.x
        check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: x.screen().root.get_full_property(check, 0) is not None, 30,
                   what="the window manager")
        proc = self.start_app()
        win = self.wait_window(proc)
        wait_until(lambda: self.display.geometry(win) == (1320, 860), 30, what="the first size")
        # The window manager answers the request with the minimum, not with the size asked for.
        self.display.resize(win, 600, 400)
        wait_until(lambda: self.display.geometry(win) == (1040, 680), 30,
                   what="the window manager to stop at the minimum")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)

    def test_window_opens_dashboard_and_closing_it_ends_with_0(self):
        # After its new title the page asks for an address the window refuses: the window
        # handles that request after the title (both come from the page's process, in order),
        # so once our log says it was refused the title change has been seen too.
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title><p>x</p>"
                       "<script>setTimeout(()=>{document.title='Otro título';"
                       "fetch('/retitled').then(()=>{location.href='ftp://outside.test/x'})},100)"
                       "</script>")
        # Nothing is handed off by a start (the command line's own rules are in
        # test_new_windows.CommandLineTest).
        for name in LAUNCHERS:
            self.launchers.install(name)
        proc = self.start_logged()
        win = self.wait_window(proc)
        self.assertEqual(self.display.geometry(win), (1320, 860))
        self.assertEqual(self.display.min_size(win), (1040, 680))

        wait_until(lambda: self.ours("navigation refused; not handed off"), 60,
                   what="the refusal after the page's new title")
        self.assertEqual(self.display.windows_titled(TITLE), [win])
        hosts = {(r[1], r[2]) for r in self.site.requests}
        self.assertIn(("lumeto.es", "/dashboard/"), hosts)
        self.assertFalse(any(h == "evil.test" for h, _ in hosts))

        # What a window manager makes of the minimum is the test above.
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(self.launchers.calls(), [])
        # Our own log domain reports nothing wrong; the engine's processes may warn (for example
        # about the accessibility bus) and are not ours to judge here.
        ours = [l for l in list(self.log)
                if "lumeto-WARNING" in l or "lumeto-CRITICAL" in l or "lumeto-ERROR" in l]
        self.assertEqual(ours, [])


if __name__ == "__main__":
    import unittest
    unittest.main()
