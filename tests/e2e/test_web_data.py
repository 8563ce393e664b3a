"""A sign-in survives restarts: cookies live in the text file "cookies" of the web data dir."""

import fcntl
import os
import signal
import stat

from harness import APP, E2ETestCase, children_of, wait_until

APP_ID = "es.lumeto.desktop"
# A byte that is not UTF-8 in a folder name (0xff, as the environment carries it).
NOT_UTF8 = "datos-\udcff"
SET_COOKIE = ("document.cookie = 'sesion=abc123; Max-Age=86400; Secure; Path=/'; "
              "return document.cookie")


class WebDataTest(E2ETestCase):
    def cookie_file(self, base):
        return os.path.join(base, "es.lumeto.desktop", "cookies")

    def read(self, path):
        return open(path).read() if os.path.exists(path) else ""

    def app_pid(self, wd):
        # The app this session's driver started; a window's _NET_WM_PID could name an earlier
        # app whose window has not gone yet (and whose PID may since have been reused).
        return wait_until(lambda: children_of(wd.driver_pid)[0:1], 20, what="the app")[0]

    def test_cookie_survives_a_restart(self):
        wd = self.webdriver()
        self.assertIn("sesion=abc123", wd.execute(SET_COOKIE))
        path = self.cookie_file(self.data_home)
        wait_until(lambda: "sesion" in self.read(path), 10, what="the cookie file")
        data_dir = os.path.dirname(path)
        self.assertEqual(stat.S_IMODE(os.stat(data_dir).st_mode), 0o700)
        wd.quit()

        wd = self.webdriver()
        self.assertIn("sesion=abc123", wd.execute("return document.cookie"))

    def test_cookie_survives_sigkill(self):
        wd = self.webdriver()
        wd.execute(SET_COOKIE)
        path = self.cookie_file(self.data_home)
        wait_until(lambda: "abc123" in self.read(path), 10, what="the cookie file")
        os.kill(self.app_pid(wd), signal.SIGKILL)
        wait_until(lambda: not self.display.windows_titled("Lumeto Pro Desktop"), 20,
                   what="the killed window to go")

        wd = self.webdriver()
        self.assertIn("sesion=abc123", wd.execute("return document.cookie"))

    def test_relative_xdg_data_home_is_ignored(self):
        # The app runs in a folder of the test's own (the driver passes its working folder on),
        # where a relative data folder would appear.
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)
        app = os.path.abspath(APP)
        here = os.getcwd()
        os.chdir(cwd)
        try:
            wd = self.webdriver(app, XDG_DATA_HOME="relative/data")
        finally:
            os.chdir(here)
        self.assertEqual(os.readlink(f"/proc/{self.app_pid(wd)}/cwd"), cwd)
        wd.execute(SET_COOKIE)
        path = self.cookie_file(os.path.join(self.home, ".local", "share"))
        wait_until(lambda: "abc123" in self.read(path), 10, what="the cookie under HOME")
        self.assertEqual(os.listdir(cwd), [])

    def cookie_folders(self):
        """Every folder under the test's root whose "cookies" file holds the session cookie."""
        found = []
        for root, _, files in os.walk(os.fsencode(self.tmp)):
            if b"cookies" in files:
                with open(os.path.join(root, b"cookies"), "rb") as f:
                    if b"abc123" in f.read():
                        found.append(os.fsdecode(root))
        return found

    def test_data_home_that_is_not_utf8_is_ignored_and_the_cookie_folder_is_private_and_locked(self):
        bad = os.path.join(self.tmp, NOT_UTF8)
        wd = self.webdriver(XDG_DATA_HOME=bad)
        self.assertIn("sesion=abc123", wd.execute(SET_COOKIE))
        folders = wait_until(self.cookie_folders, 10, what="the cookie file")
        # Where the engine stored it is the folder the app chose, made private and locked.
        self.assertEqual(folders, [os.path.join(self.home, ".local", "share", APP_ID)])
        folder = folders[0]
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        with open(os.path.join(folder, "lock"), "rb") as f:
            with self.assertRaises(BlockingIOError):
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.assertFalse(os.path.exists(bad))
        wd.quit()

    def test_home_that_is_not_utf8_without_a_data_home_stops_the_start(self):
        home = os.path.join(self.tmp, NOT_UTF8)
        os.makedirs(home)
        proc = self.start_app(HOME=home, XDG_DATA_HOME=None)
        self.assertEqual(self.wait_exit(proc), 101)
        err = proc.stderr.read()
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("the web data directory cannot be used: "), err)
        self.assertIn("set XDG_DATA_HOME", err)
        self.assertFalse(os.path.exists(os.path.join(home, ".local", "share", APP_ID)))
