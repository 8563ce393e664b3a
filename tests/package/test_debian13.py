"""What this build ships, on a newer Debian than the one it was built on.

A release build (no sanitizers) of the AppImage and the Debian package is made in
<build>/debian13-dist and tried in a throw-away copy of a minimal Debian 13 root, which holds the
engine, FUSE and D-Bus from Debian's archive and nothing of ours (tests/package/debian13_root.sh
makes it once; the CTest fixture package.debian13.root runs it first). The test's own X display
and /dev/fuse are shared into the root; nothing here needs the network.
"""

import fcntl
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD_DIR, SOURCE_DIR, E2ETestCase, TITLE, wait_until
from test_appimage import kill_groups

HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.join(os.path.abspath(BUILD_DIR), "debian13-dist")
IMAGE_NAME = "Lumeto_Pro_Desktop-0.2.0-x86_64.AppImage"
GTK_FAILURE = "Failed to initialize gtk backend!"
LOADER_FAILURE = "error while loading shared libraries"


def run(*cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed ({result.returncode}):\n"
                             f"{result.stdout[-4000:]}\n{result.stderr[-4000:]}")
    return result.stdout


def session_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[3])
    except (OSError, ValueError, IndexError):
        return None


@unittest.skipUnless(os.geteuid() == 0, "needs root: overlay mounts and chroot")
class Debian13(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = run(os.path.join(HERE, "debian13_root.sh"), "--path").strip()
        # Held shared while the tests run: another run's clean-up leaves a root in use alone.
        try:
            cls.root_lock = os.open(cls.root, os.O_RDONLY | os.O_DIRECTORY)
            fcntl.flock(cls.root_lock, fcntl.LOCK_SH)
        except OSError:
            cls.root_lock = None
        if cls.root_lock is None or not os.path.exists(cls.root + ".ok"):
            raise AssertionError(f"no Debian 13 root at {cls.root}: tests/package/debian13_root.sh "
                                 "makes it (it needs the network once)")
        # What users get: a release build, without the sanitizers' run-time libraries.
        run("cmake", "-S", os.path.abspath(SOURCE_DIR), "-B", DIST, "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release", "-DLUMETO_SANITIZE=OFF", "-DLUMETO_TESTS=OFF",
            "-DLUMETO_WERROR=ON")
        run("cmake", "--build", DIST, "-j", "2", "--target", "appimage")
        packages = os.path.join(DIST, "packages")
        shutil.rmtree(packages, True)
        run("cpack", "-G", "DEB", "-B", packages, "--config",
            os.path.join(DIST, "CPackConfig.cmake"), cwd=DIST)
        debs = glob.glob(os.path.join(packages, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.image = os.path.join(DIST, IMAGE_NAME)
        super().setUpClass()

    def in_root(self, *command, **env):
        """Starts `command` inside a fresh copy of the root, the image and the package in /mnt."""
        work = tempfile.mkdtemp(prefix="root-", dir=self.tmp)
        os.makedirs(os.path.join(work, "in"))
        for path in (self.image, self.deb):
            shutil.copy2(path, os.path.join(work, "in"))
        full = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
                "NO_AT_BRIDGE": "1", "DISPLAY": self.display.name}
        full.update({k: v for k, v in env.items() if v is not None})
        for k in [k for k, v in env.items() if v is None]:
            full.pop(k, None)
        self.output_path = os.path.join(work, "output")
        out = open(self.output_path, "w")
        self.addCleanup(out.close)
        proc = subprocess.Popen([os.path.join(HERE, "in_root.sh"), self.root, work, *command],
                                env=full, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.procs.append(proc)
        self.addCleanup(kill_groups, [proc])
        self.work = work
        return proc

    def output(self):
        with open(self.output_path) as f:
            return f.read()

    def left_mounts(self):
        with open(os.path.join(self.work, "left-mounts")) as f:
            return f.read().splitlines()

    def wait_root_window(self, proc, timeout=90):
        """The main window of an app started by `proc` (in its session): (window, pid)."""
        def find():
            if proc.poll() is not None:
                raise AssertionError(f"ended early with {proc.returncode}:\n{self.output()}")
            for w in self.display.windows_titled(TITLE):
                pid = self.display.window_pid(w)
                if pid and session_of(pid) == proc.pid:
                    return w, pid
            return None
        return wait_until(find, timeout, what="the main window")

    def test_image_without_display_ends_with_101_and_the_toolkit_diagnostic(self):
        proc = self.in_root(f"/mnt/{IMAGE_NAME}", DISPLAY=None, WAYLAND_DISPLAY=None)
        self.assertEqual(self.wait_exit(proc, 120), 101, self.output())
        self.assertIn(GTK_FAILURE, self.output())
        self.assertNotIn(LOADER_FAILURE, self.output())
        self.assertEqual(self.left_mounts(), [])

    def test_image_opens_its_window_and_a_close_ends_it_with_0_leaving_no_mount(self):
        proc = self.in_root("dbus-run-session", "--", f"/mnt/{IMAGE_NAME}")
        win, pid = self.wait_root_window(proc)
        exe = os.readlink(f"/proc/{pid}/exe")
        self.assertRegex(exe, r"/tmp/\.mount_Lumeto[^/]+/usr/bin/lumeto-desktop$")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc, 60), 0, self.output())
        self.assertEqual(self.left_mounts(), [])

    def test_package_installs_without_download_and_starts(self):
        # From apt's own archive directory: given elsewhere, apt with --no-download stops at an
        # internal error ("Pathname to install is not absolute").
        deb = os.path.basename(self.deb)
        script = (f"cp /mnt/{deb} /var/cache/apt/archives/ && "
                  f"apt-get install -y --no-download -o Dpkg::Use-Pty=0 /var/cache/apt/archives/{deb} && "
                  "dpkg-query -W -f '${Status}\\n' lumeto-desktop && "
                  "exec dbus-run-session -- lumeto-desktop")
        proc = self.in_root("sh", "-c", script, DEBIAN_FRONTEND="noninteractive")
        win, pid = self.wait_root_window(proc, timeout=180)
        self.assertIn("install ok installed\n", self.output())
        self.assertTrue(os.readlink(f"/proc/{pid}/exe").endswith("/merged/usr/bin/lumeto-desktop"))
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc, 60), 0, self.output())


if __name__ == "__main__":
    unittest.main()
