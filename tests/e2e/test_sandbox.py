"""Web content runs in the engine's sandbox: the web process does not see the user's files (nor
other programs' caches), and where bubblewrap cannot run the window still works, with one line on
standard error that says what to do."""

import os
import re
import signal
import stat
import subprocess

from harness import APP, E2ETestCase, children_of, descendants, wait_until

WARNING = "web content runs without the engine's sandbox"
SECRET = os.path.join(".ssh", "id_ed25519")
APP_ID = "es.lumeto.desktop"
PAGE = ("<!doctype html><title>Panel</title><h1>Panel</h1>"
        "<script>fetch('/ran?'+Date.now())</script>")

# Runs the app where bubblewrap really fails: in a user namespace of its own whose limit on new
# mount namespaces is 0 (a per-namespace limit: nothing outside it changes).
NO_NAMESPACES = ["unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                 'echo 0 > /proc/sys/user/max_mnt_namespaces && exec "$0"', APP]


def web_processes(pid):
    found = []
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(argv0) == b"WebKitWebProcess":
            found.append(p)
    return found


# A GLib message line: "(program:pid): Domain-LEVEL **: ..." (domain optional, "** " before it
# for a fatal one).
GLIB_MESSAGE = re.compile(r"^(\*\* )?\([^()]*:\d+\): (?P<what>[^*]*?) \*\*")


def ours(text):
    """The lines of standard error that our program wrote: its own plain lines and messages of its
    log domain. GLib messages of other domains (the toolkit's and the engine's, from our process
    or the sandboxed engine processes, e.g. about a slow accessibility bus) are not ours to judge."""
    out = []
    for line in text.splitlines():
        if not line.strip():
            continue
        match = GLIB_MESSAGE.match(line)
        if match is None or match.group("what").startswith("lumeto-"):
            out.append(line)
    return out


class SandboxTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.site.page("/dashboard/", PAGE)
        self.site.page("/ran", "", headers={"Content-Type": "text/plain"})
        secret = os.path.join(self.home, SECRET)
        os.makedirs(os.path.dirname(secret), mode=0o700)
        with open(secret, "w") as f:
            f.write("-----BEGIN OPENSSH PRIVATE KEY-----\n")

    def wait_page_ran(self):
        wait_until(lambda: any(r[2].startswith("/ran") for r in self.site.requests), 60,
                   what="the dashboard's script to run")

    def sees_secret(self, pid):
        root = f"/proc/{pid}/root"
        # The view is readable at all (else "not there" would prove nothing).
        self.assertTrue(os.path.isdir(os.path.join(root, "usr", "lib")), root)
        return os.path.exists(root + os.path.join(self.home, SECRET))

    def test_web_process_cannot_see_files_in_home(self):
        # As a new user would start it: only HOME, so every per-user folder lies under it.
        proc = self.start_app(G_MESSAGES_DEBUG="lumeto", XDG_DATA_HOME=None,
                              XDG_CONFIG_HOME=None, XDG_CACHE_HOME=None)
        self.wait_window(proc)
        self.wait_page_ran()
        webs = wait_until(lambda: web_processes(proc.pid), 20, what="the web process")
        for pid in webs:
            self.assertFalse(self.sees_secret(pid), f"web process {pid} sees {SECRET}")
        # The app itself of course still sees it: the planted file is really there.
        self.assertTrue(self.sees_secret(proc.pid))
        self.display.request_close(self.wait_window(proc))
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertNotIn(WARNING, proc.stderr.read())

    def test_web_process_sees_only_the_apps_own_cache_folder(self):
        cases = [
            ("XDG_CACHE_HOME unset", None, os.path.join(self.home, ".cache")),
            ("XDG_CACHE_HOME set", os.path.join(self.tmp, "cache"), os.path.join(self.tmp, "cache")),
        ]
        for what, variable, cache in cases:
            with self.subTest(what):
                self.site.requests.clear()
                # Another program's file in the user's cache folder.
                planted = os.path.join(cache, "otro-programa", "token")
                os.makedirs(os.path.dirname(planted), exist_ok=True)
                with open(planted, "w") as f:
                    f.write("secreto\n")
                proc = self.start_app(XDG_CACHE_HOME=variable)
                try:
                    self.check_cache_folders(proc, os.path.join(cache, APP_ID), planted)
                finally:
                    # A failed case must not leave its app to the next one (which would hand over).
                    if proc.poll() is None:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait(10)

    def check_cache_folders(self, proc, own, planted):
        win = self.wait_window(proc)
        self.wait_page_ran()
        webs = wait_until(lambda: web_processes(proc.pid), 20, what="the web process")
        for pid in webs:
            root = f"/proc/{pid}/root"
            self.assertTrue(os.path.isdir(os.path.join(root, "usr", "lib")), root)
            # The app's own cache folder is there, private; nothing else of the cache.
            self.assertTrue(os.path.isdir(root + own), f"web process {pid}: no {own}")
            self.assertFalse(os.path.exists(root + planted), f"web process {pid} sees {planted}")
            with open(f"/proc/{pid}/environ", "rb") as f:
                self.assertIn(b"XDG_CACHE_HOME=" + own.encode() + b"\0", f.read())
        self.assertEqual(stat.S_IMODE(os.stat(own).st_mode), 0o700)
        self.assertTrue(os.path.exists(f"/proc/{proc.pid}/root" + planted))
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(ours(proc.stderr.read()), [])

    def test_webdriver_and_local_storage_work_in_the_sandbox(self):
        wd = self.webdriver()
        app = wait_until(lambda: children_of(wd.driver_pid)[0:1], 20, what="the app")[0]
        webs = wait_until(lambda: web_processes(app), 20, what="the web process")
        self.assertFalse(any(self.sees_secret(p) for p in webs))
        wd.execute("localStorage.setItem('cuenta', 'ana')")
        wd.quit()
        wait_until(lambda: not os.path.exists(f"/proc/{app}"), 20, what="the first app to end")

        wd = self.webdriver()
        self.assertEqual(wd.execute("return localStorage.getItem('cuenta')"), "ana")

    def test_without_bubblewrap_the_dashboard_still_opens_with_one_warning(self):
        # Without debug logging: the user must learn it all the same.
        proc = self._start(NO_NAMESPACES)
        win = self.wait_window(proc)
        self.wait_page_ran()
        # Running unsandboxed is what made the page work: the web process sees the whole tree.
        webs = wait_until(lambda: web_processes(proc.pid), 20, what="the web process")
        self.assertTrue(all(self.sees_secret(p) for p in webs))
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        lines = [line for line in proc.stderr.read().splitlines() if WARNING in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("namespace", lines[0])
        # What to enable to get the sandbox back.
        self.assertIn("allow unprivileged user namespaces", lines[0])

    def _start(self, argv, **env):
        proc = subprocess.Popen(argv, env=self.env(**env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.procs.append(proc)
        return proc


if __name__ == "__main__":
    import unittest
    unittest.main()
