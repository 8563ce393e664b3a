"""The window comes back at the size, maximised state and zoom level it was closed with (never
in full screen); a state file that is corrupt, not a regular file or does not fit is ignored, the
window fits a small scaled screen, and WebDriver runs leave the file alone. The zoom keys and
Ctrl+wheel are driven here too, since the level they set is kept in the file."""

import os

from harness import E2ETestCase, wait_until

MAXIMIZED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
FULL_SCREEN = "_NET_WM_STATE_FULLSCREEN"


class WindowStateTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        # The user's state folder without XDG_STATE_HOME: ~/.local/state.
        self.state_file = os.path.join(self.home, ".local/state/es.lumeto.desktop/window-state")

    def state(self):
        with open(self.state_file) as f:
            return f.read()

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
        with open(self.state_file, "w") as f:
            f.write(text)

    def open_window(self):
        proc = self.start_app()
        return proc, self.wait_window(proc)

    def close(self, proc, win):
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)

    def maximized(self, win):
        return set(MAXIMIZED) <= self.display.wm_state(win)

    def test_size_and_maximised_state_come_back(self):
        self.start_window_manager()
        proc, win = self.open_window()
        wait_until(lambda: self.display.geometry(win) == (1320, 860), 30, what="the first size")
        self.display.resize(win, 1500, 950)
        wait_until(lambda: self.display.geometry(win) == (1500, 950), 30, what="the new size")
        self.close(proc, win)
        self.assertEqual(self.state(), "width=1500\nheight=950\nmaximized=false\nzoom=100\n")

        proc, win = self.open_window()
        wait_until(lambda: self.display.geometry(win) == (1500, 950), 30,
                   what="the remembered size")
        self.display.change_wm_state(win, True, *MAXIMIZED)
        wait_until(lambda: self.maximized(win), 30, what="maximised")
        # Full screen on top: never remembered itself.
        self.display.press_keys(win, "F11")
        wait_until(lambda: FULL_SCREEN in self.display.wm_state(win), 30, what="full screen")
        self.close(proc, win)
        self.assertEqual(self.state(), "width=1500\nheight=950\nmaximized=true\nzoom=100\n")

        proc, win = self.open_window()
        wait_until(lambda: self.maximized(win), 30, what="maximised again")
        self.assertNotIn(FULL_SCREEN, self.display.wm_state(win))
        # Back from maximised, the window has the size it had before.
        self.display.change_wm_state(win, False, *MAXIMIZED)
        wait_until(lambda: self.display.geometry(win) == (1500, 950), 30,
                   what="the size under the maximised window")
        self.close(proc, win)
        self.assertEqual(self.state(), "width=1500\nheight=950\nmaximized=false\nzoom=100\n")

    def test_a_file_that_is_corrupt_or_does_not_fit_is_ignored(self):
        rows = [
            ("corrupt", "\x00\x01garbage\nwidth=\n"),
            ("larger than the monitor", "width=5000\nheight=950\nmaximized=false\n"),
            ("below the minimum", "width=800\nheight=600\nmaximized=false\n"),
        ]
        for what, text in rows:
            with self.subTest(what):
                self.write_state(text)
                proc, win = self.open_window()
                self.assertEqual(self.display.geometry(win), (1320, 860))
                self.close(proc, win)
                # Closing writes what the window had.
                self.assertEqual(self.state(),
                                 "width=1320\nheight=860\nmaximized=false\nzoom=100\n")

    def test_zoom_keys_and_ctrl_wheel_zoom_and_the_level_comes_back(self):
        # The page reports its width in CSS pixels whenever it changes: 1320 at 100 %.
        self.site.page("/dashboard/", """<!doctype html><title>Panel</title><script>
            const report = () => fetch("/width?" + innerWidth);
            addEventListener("resize", report); addEventListener("load", report);
            addEventListener("keydown", e => fetch("/key?" + encodeURIComponent(e.key)));
            </script><body style="height:300vh">""")
        proc = self.start_logged()
        win = self.wait_window(proc)
        wait_until(lambda: self.widths()[-1:] == [1320], 60, what="the page at 100 %")
        rows = [(("Control_L", "plus"), 110), (("Control_L", "equal"), 125),
                (("Control_L", "KP_Add"), 150), (("Control_L", "minus"), 125),
                (("Control_L", "0"), 100), (("Control_L", "KP_Subtract"), 90),
                (("Control_L", "KP_Add"), 100), (("Control_L", "minus"), 90),
                (("Control_L", "minus"), 80), (("Control_L", "0"), 100)]
        for keys, percent in rows:
            with self.subTest(keys=keys):
                self.display.press_keys(win, *keys)
                wait_until(lambda: self.at(percent), 30, what=f"the page at {percent} %")
        # The wheel with Ctrl: up is in, down is out, one step a notch.
        for button, percent in [(4, 110), (4, 125), (5, 110)]:
            self.ctrl_wheel(win, button)
            wait_until(lambda: self.at(percent), 30, what=f"the page at {percent} % after the wheel")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(self.state(), "width=1320\nheight=860\nmaximized=false\nzoom=110\n")
        # The next start shows the page at the level it was left at.
        self.site.requests.clear()
        proc = self.start_logged()
        win = self.wait_window(proc)
        wait_until(lambda: self.at(110), 60, what="the page at 110 % again")
        self.assertIsNone(proc.poll())

    def test_a_page_that_takes_the_zoom_keys_keeps_them(self):
        self.site.page("/dashboard/", """<!doctype html><title>Panel</title><script>
            addEventListener("keydown", e => {
              if (e.ctrlKey && ["+", "=", "-", "0"].includes(e.key)) {
                e.preventDefault(); fetch("/page-zoom?" + encodeURIComponent(e.key)); }
              else fetch("/key?" + encodeURIComponent(e.key));
            });
            onload = () => fetch("/width?" + innerWidth);</script>""")
        proc = self.start_logged()
        win = self.wait_window(proc)
        wait_until(lambda: self.widths(), 60, what="the page")
        for keys in (("Control_L", "plus"), ("Control_L", "minus"), ("Control_L", "0")):
            self.display.press_keys(win, *keys)
        wait_until(lambda: len(self.reported("/page-zoom")) == 3, 30, what="the page's keys")
        # Ordered after them: a key the page leaves alone.
        self.display.press_keys(win, "x")
        wait_until(lambda: "x" in self.reported("/key"), 30, what="the key after them")
        self.assertEqual([l for l in self.log if "zoom:" in l], [])
        self.assertIsNone(proc.poll())

    def at(self, percent):
        """The page's last width is the window's at `percent` (within the engine's rounding)."""
        return self.widths() and abs(self.widths()[-1] - 1320 * 100 / percent) < 1.5

    def widths(self):
        return [int(v) for v in self.reported("/width")]

    def reported(self, path):
        import urllib.parse
        return [urllib.parse.unquote(r[2].partition("?")[2]) for r in self.site.requests
                if r[2].split("?")[0] == path]

    def ctrl_wheel(self, win, button):
        """One notch of the wheel with Ctrl held, over the middle of the page (XTest)."""
        from Xlib import X, XK
        from Xlib.ext import xtest
        d = self.display.x
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        pos = win.translate_coords(d.screen().root, 0, 0)
        width, height = self.display.geometry(win)
        ctrl = d.keysym_to_keycode(XK.string_to_keysym("Control_L"))
        xtest.fake_input(d, X.MotionNotify, x=-pos.x + width // 2, y=-pos.y + height // 2)
        xtest.fake_input(d, X.KeyPress, ctrl)
        xtest.fake_input(d, X.ButtonPress, button)
        xtest.fake_input(d, X.ButtonRelease, button)
        xtest.fake_input(d, X.KeyRelease, ctrl)
        d.sync()

    def test_a_fifo_in_place_of_the_file_is_not_waited_on(self):
        os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
        os.mkfifo(self.state_file)
        proc = self.start_logged()
        win = self.wait_window(proc)
        self.assertTrue([l for l in self.log if "is not a regular file" in l])
        self.assertEqual(self.display.geometry(win), (1320, 860))
        self.close(proc, win)
        # Closing put a regular file in its place.
        self.assertEqual(self.state(), "width=1320\nheight=860\nmaximized=false\nzoom=100\n")

    def test_the_window_fits_a_small_scaled_screen(self):
        from harness import Xvfb
        small = Xvfb(1280, 800)
        self.addCleanup(small.close)
        proc = self.start_app(DISPLAY=small.name, GDK_SCALE="2")

        def window():
            if proc.poll() is not None:
                raise AssertionError(f"app exited early with {proc.returncode}")
            return [w for w in small.windows_titled("Lumeto Pro Desktop")
                    if small.window_pid(w) == proc.pid]
        win = wait_until(window, 60, what="the main window")[0]
        # 640 x 400 logical pixels at scale 2: the whole screen, in device pixels, and no more.
        self.assertEqual(small.geometry(win), (1280, 800))
        self.assertEqual(small.min_size(win), (1280, 800))

    def test_webdriver_runs_neither_read_nor_write_it(self):
        text = "width=1500\nheight=950\nmaximized=false\n"
        self.write_state(text)
        before = os.stat(self.state_file)
        wd = self.webdriver()
        wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
        win = self.display.windows_titled("Lumeto Pro Desktop")[0]
        self.assertEqual(self.display.geometry(win), (1320, 860))
        self.display.resize(win, 1400, 900)
        wait_until(lambda: self.display.geometry(win) == (1400, 900), 30, what="the new size")
        wd.quit()
        wait_until(lambda: not self.display.windows_titled("Lumeto Pro Desktop"), 30,
                   what="the window to close")
        self.assertEqual(self.state(), text)
        self.assertEqual(os.stat(self.state_file).st_mtime_ns, before.st_mtime_ns)


if __name__ == "__main__":
    import unittest
    unittest.main()
