"""One instance per session: a further launch presents the running window; the web data directory
is never shared by two processes; the window names its desktop entry."""

import os
import signal
import subprocess

from harness import E2ETestCase, TITLE, wait_until

APP_ID = "es.lumeto.desktop"
NO_BUS = "unix:path=/nonexistent/bus"


def bus_owner_pid(name):
    """PID of the connection that owns `name` on the session bus, or None."""
    out = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
         f"string:{name}"], capture_output=True, text=True, timeout=10)
    if out.returncode != 0:
        return None
    return int(out.stdout.split()[-1])


class SingleInstanceTest(E2ETestCase):
    def startup_id(self, win):
        prop = win.get_full_property(self.display.x.intern_atom("_NET_STARTUP_ID"), 0)
        return prop.value.decode() if prop else None

    def test_second_launch_presents_the_first_window_and_ends_with_0(self):
        first = self.start_app()
        win = self.wait_window(first)
        self.assertEqual(bus_owner_pid(APP_ID), first.pid)
        # Instance and class both name the desktop entry (StartupWMClass matches the class).
        self.assertEqual(win.get_wm_class(), (APP_ID, APP_ID))

        second = self.start_app(DESKTOP_STARTUP_ID="lumeto-e2e-7_TIME4242")
        self.assertEqual(self.wait_exit(second), 0)
        self.assertEqual(second.stderr.read(), "")
        # The first window took over the launch's start-up notification.
        wait_until(lambda: self.startup_id(win) == "lumeto-e2e-7_TIME4242", 10,
                   what="the start-up id on the first window")
        self.assertIsNone(first.poll())
        self.assertEqual(self.display.windows_titled(TITLE), [win])

        # The secondary never opens web data, not even its own.
        other = os.path.join(self.tmp, "other-data")
        third = self.start_app(XDG_DATA_HOME=other)
        self.assertEqual(self.wait_exit(third), 0)
        self.assertFalse(os.path.exists(other))
        self.assertIsNone(first.poll())

        self.display.request_close(win)
        self.assertEqual(self.wait_exit(first), 0)
        wait_until(lambda: bus_owner_pid(APP_ID) is None, 10, what="the bus name to go")

    def test_local_storage_of_the_running_app_survives_further_launches(self):
        # Every load stores a key of its own and reports all keys it sees.
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title><script>"
                       "localStorage.setItem('run-' + Date.now() + '-' + Math.random(), '1');"
                       "fetch('/keys?' + Object.keys(localStorage).sort().join(','));"
                       "</script>")

        def reports():
            return [r[2].split("?", 1)[1] for r in self.site.requests
                    if r[2].startswith("/keys?")]

        first = self.start_app()
        win = self.wait_window(first)
        wait_until(lambda: len(reports()) == 1, 60, what="the first page's keys")
        for _ in range(3):
            again = self.start_app()
            self.assertEqual(self.wait_exit(again), 0)
        self.assertIsNone(first.poll())
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(first), 0)

        last = self.start_app()
        win = self.wait_window(last)
        wait_until(lambda: len(reports()) == 2, 60, what="the next run's keys")
        first_keys = reports()[0].split(",")
        self.assertEqual(len(first_keys), 1)
        seen = reports()[1].split(",")
        self.assertEqual(len(seen), 2, seen)
        self.assertIn(first_keys[0], seen)
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(last), 0)

    def test_without_a_bus_the_lock_refuses_a_second_process_on_the_same_data(self):
        first = self.start_app(DBUS_SESSION_BUS_ADDRESS=NO_BUS)
        win = self.wait_window(first)
        second = self.start_app(DBUS_SESSION_BUS_ADDRESS=NO_BUS)
        self.assertEqual(self.wait_exit(second), 101)
        data_dir = os.path.join(self.data_home, APP_ID)
        self.assertEqual(second.stderr.read(),
                         f"the web data directory is in use by another process: {data_dir}\n")
        self.assertIsNone(first.poll())
        self.assertEqual(self.display.windows_titled(TITLE), [win])
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(first), 0)

        # Once the holder has ended, the directory is free again.
        third = self.start_app(DBUS_SESSION_BUS_ADDRESS=NO_BUS)
        win = self.wait_window(third)
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(third), 0)

    def test_a_lock_file_that_cannot_be_opened_stops_the_start(self):
        data_dir = os.path.join(self.data_home, APP_ID)
        os.makedirs(data_dir, mode=0o700)
        target = os.path.join(self.tmp, "elsewhere")
        os.symlink(target, os.path.join(data_dir, "lock"))
        for what, env in (("with a bus", {}), ("without a bus", {"DBUS_SESSION_BUS_ADDRESS": NO_BUS})):
            with self.subTest(what):
                proc = self.start_app(**env)
                self.assertEqual(self.wait_exit(proc), 101)
                self.assertEqual(proc.stderr.read(), "the web data directory cannot be used: "
                                 f"{data_dir}/lock is a symbolic link\n")
        self.assertFalse(os.path.lexists(target))
        self.assertFalse(os.path.exists(os.path.join(data_dir, "cookies")))
        self.assertEqual(self.display.windows_titled(TITLE), [])

    def test_second_launch_beside_a_stopped_first_says_so_and_ends_with_101(self):
        first = self.start_app()
        win = self.wait_window(first)
        os.kill(first.pid, signal.SIGSTOP)
        try:
            second = self.start_app()
            self.assertEqual(self.wait_exit(second, 120), 101)
            lines = second.stderr.read().splitlines()
        finally:
            os.kill(first.pid, signal.SIGCONT)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("the running Lumeto Pro Desktop does not answer: "),
                        lines[0])
        # The first instance goes on as if nothing had happened.
        self.assertIsNone(first.poll())
        self.assertEqual(bus_owner_pid(APP_ID), first.pid)
        again = self.start_app()
        self.assertEqual(self.wait_exit(again), 0)
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(first), 0)

    def test_automated_app_runs_beside_the_users_app(self):
        users = self.start_app()
        win = self.wait_window(users)
        wd = self.webdriver(XDG_DATA_HOME=os.path.join(self.tmp, "suite-data"))
        self.assertEqual(wd.execute("return 6 * 7"), 42)
        self.assertEqual(len(self.display.windows_titled(TITLE)), 2)
        self.assertEqual(bus_owner_pid(APP_ID), users.pid)
        wd.quit()
        self.assertIsNone(users.poll())
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(users), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
