"""The window comes back at the size and maximised state it was closed with (never in full
screen); a state file that is corrupt or does not fit is ignored, and WebDriver runs leave it
alone."""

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
        self.assertEqual(self.state(), "width=1500\nheight=950\nmaximized=false\n")

        proc, win = self.open_window()
        wait_until(lambda: self.display.geometry(win) == (1500, 950), 30,
                   what="the remembered size")
        self.display.change_wm_state(win, True, *MAXIMIZED)
        wait_until(lambda: self.maximized(win), 30, what="maximised")
        # Full screen on top: never remembered itself.
        self.display.press_keys(win, "F11")
        wait_until(lambda: FULL_SCREEN in self.display.wm_state(win), 30, what="full screen")
        self.close(proc, win)
        self.assertEqual(self.state(), "width=1500\nheight=950\nmaximized=true\n")

        proc, win = self.open_window()
        wait_until(lambda: self.maximized(win), 30, what="maximised again")
        self.assertNotIn(FULL_SCREEN, self.display.wm_state(win))
        # Back from maximised, the window has the size it had before.
        self.display.change_wm_state(win, False, *MAXIMIZED)
        wait_until(lambda: self.display.geometry(win) == (1500, 950), 30,
                   what="the size under the maximised window")
        self.close(proc, win)
        self.assertEqual(self.state(), "width=1500\nheight=950\nmaximized=false\n")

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
                self.assertEqual(self.state(), "width=1320\nheight=860\nmaximized=false\n")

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
