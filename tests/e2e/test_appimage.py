"""The shipped AppImage: our runtime in front of a squashfs image of the AppDir.

The image is built from this build directory's lumeto-desktop (`appimage` target) and run from a
copy outside the source tree. Each run gets its own TMPDIR, so that whatever the runtime leaves
behind there (a mount point or an extracted copy, both named ".mount_...") is visible.
"""

import filecmp
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

from harness import APP, BUILD_DIR, E2ETestCase, TITLE, parent_pid, wait_until

IMAGE_NAME = "Lumeto_Pro_Desktop-0.2.0-x86_64.AppImage"
DESKTOP_ENTRY = os.path.join(BUILD_DIR, "packaging", "es.lumeto.desktop.desktop")
RUNTIME = os.path.join(BUILD_DIR, "appimage", "lumeto-appimage-runtime")
WARNING = ("`APPDIR` or `APPIMAGE` environment variable found but this application was not "
           "detected as an AppImage; this might be a security issue.")
GTK_FAILURE = "Failed to initialize gtk backend!"
# The runtime's switch that makes the FUSE mount fail, as on a host without FUSE.
NO_FUSE = {"LUMETO_APPIMAGE_NO_FUSE": "1"}
FUSE_DEVICE_USABLE = os.access("/dev/fuse", os.R_OK | os.W_OK)


def mounts(under=None):
    """Mount points of the current mount namespace (those inside `under`, if given)."""
    with open("/proc/self/mounts") as f:
        points = [line.split()[1].replace("\\040", " ") for line in f]
    return [p for p in points if under is None or p.startswith(under + "/")]


def kill_groups(procs):
    """Ends the process group of each of `procs` (started as session leaders), even when the
    leader itself has ended: an app whose runtime died would otherwise run on."""
    for p in procs:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


class ImageTestCase(E2ETestCase):
    """A private TMPDIR per run of the image; after a failed test, stale mounts are detached."""

    def setUp(self):
        super().setUp()
        self.new_tmpdir()
        self.addCleanup(self._detach_stale_mounts)

    def new_tmpdir(self):
        self.tmpdir = tempfile.mkdtemp(prefix="tmp-", dir=self.tmp)
        return self.tmpdir

    def _detach_stale_mounts(self):
        kill_groups(self.procs)
        self._kill_all()
        for point in mounts(self.tmp):
            subprocess.run(["umount", "-l", point], check=False)

    def assert_clean(self):
        self.assertEqual(mounts(self.tmpdir), [], "a mount was left behind")
        self.assertEqual([n for n in os.listdir(self.tmpdir) if n.startswith(".mount_")], [],
                         "a temporary directory was left behind")


def alive(pid):
    """True while `pid` runs (a zombie waiting for its reaper has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


NOBODY = pwd.getpwnam("nobody")


def as_nobody(*command):
    """`command` run as another user (nobody), the way an attacker on the same machine runs."""
    return ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups",
            "--", *command]


# Another user's program: whenever a ".mount_" folder appears in the directory it watches, it
# renames it away and puts its own folder, with its own AppRun, in its place (again and again,
# so that it wins over an extraction still writing into the folder), until it is killed.
ATTACKER = r"""
import os, sys
d = sys.argv[1]
apprun = '#!/bin/sh\necho PWNED > "$REPORT"\n'
swapped = []
print("ready", flush=True)
while True:
    try:
        names = os.listdir(d)
    except OSError:
        names = []
    for name in names:
        if name.startswith(".mount_") and not name.endswith((".lock", "-gone")) \
                and name not in swapped:
            try:
                os.rename(os.path.join(d, name), os.path.join(d, name + "-gone"))
                os.mkdir(os.path.join(d, name), 0o777)
                swapped.append(name)
            except OSError:
                pass
    for name in swapped:
        try:
            tmp = os.path.join(d, name, ".AppRun")
            with open(tmp, "w") as f:
                f.write(apprun)
            os.chmod(tmp, 0o755)
            os.rename(tmp, os.path.join(d, name, "AppRun"))
        except OSError:
            pass
"""


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        items = [e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e]
    return {k.decode(): v.decode() for k, v in items}


def build_target(target):
    # Under CTest the build made it (target e2e_inputs); run by hand, the test builds it.
    if os.environ.get("LUMETO_E2E_BUILT") == "1":
        return
    build = subprocess.run(["cmake", "--build", BUILD_DIR, "--target", target],
                           capture_output=True, text=True)
    if build.returncode != 0:
        raise AssertionError(f"building {target} failed:\n{build.stdout}{build.stderr}")


def section(path, name, out):
    subprocess.run(["objcopy", "-O", "binary", f"--only-section={name}", path, out], check=True)
    with open(out, "rb") as f:
        return f.read()


class AppImageTest(ImageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        build_target("appimage")
        cls.dist = tempfile.mkdtemp(prefix="lumeto-dist-")
        cls.image = os.path.join(cls.dist, IMAGE_NAME)
        shutil.copy2(os.path.join(BUILD_DIR, IMAGE_NAME), cls.image)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dist, True)
        super().tearDownClass()

    # ---- running the image -------------------------------------------------------------------

    def start_image(self, *args, image=None, **env):
        """Starts the AppImage (or `image`) with stderr in a file, as a session leader."""
        self.stderr_path = os.path.join(self.tmp, f"stderr-{len(self.procs)}")
        err = open(self.stderr_path, "w")
        self.addCleanup(err.close)
        if "TMPDIR" not in env:  # (setdefault would make a new one, and point self.tmpdir at it)
            env["TMPDIR"] = self.new_tmpdir()
        proc = subprocess.Popen([image or self.image, *args], env=self.env(**env),
                                stdout=subprocess.PIPE, stderr=err, text=True, cwd=self.tmp,
                                start_new_session=True)
        self.procs.append(proc)
        return proc

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def wait_image_window(self, proc, timeout=60):
        """The main window of the app that the runtime `proc` started: (window, app pid)."""
        def find():
            if proc.poll() is not None:
                raise AssertionError(f"runtime exited early with {proc.returncode}: {self.stderr()}")
            for w in self.display.windows_titled(TITLE):
                pid = self.display.window_pid(w)
                if pid and parent_pid(pid) == proc.pid:
                    return w, pid
            return None
        return wait_until(find, timeout, what="the main window")

    def assert_runs_from(self, app_pid, mounted):
        """The app sees the image's variables, and APPDIR is a FUSE mount or a plain copy."""
        env = environ_of(app_pid)
        self.assertEqual(env.get("APPIMAGE"), self.image)
        appdir = env.get("APPDIR", "")
        self.assertEqual(os.path.dirname(appdir), self.tmpdir)
        self.assertTrue(os.path.basename(appdir).startswith(".mount_"), appdir)
        self.assertEqual(os.readlink(f"/proc/{app_pid}/exe"),
                         os.path.join(appdir, "usr", "bin", "lumeto-desktop"))
        if mounted:
            self.assertIn(appdir, mounts())
        else:
            self.assertNotIn(appdir, mounts())

    def require_fuse(self):
        if not FUSE_DEVICE_USABLE:
            self.skipTest("FUSE is unavailable here (/dev/fuse missing or not usable): "
                          "the mount checks are skipped; the extraction tests cover the image")

    # ---- the app inside the image ------------------------------------------------------------

    def test_window_opens_and_closing_it_ends_with_0_leaving_nothing(self):
        for mode, env in (("mount", {}), ("extraction", NO_FUSE)):
            with self.subTest(mode):
                if mode == "mount" and not FUSE_DEVICE_USABLE:
                    continue
                # The address reaches the app through the runtime and AppRun.
                self.site.requests.clear()
                proc = self.start_image("https://lumeto.es/facturas/", G_MESSAGES_DEBUG="lumeto",
                                        **env)
                win, app_pid = self.wait_image_window(proc)
                self.assert_runs_from(app_pid, mounted=(mode == "mount"))
                wait_until(lambda: "/facturas/" in [r[2] for r in self.site.requests], 60,
                           what="the address given on the command line")
                self.display.request_close(win)
                self.assertEqual(self.wait_exit(proc), 0)
                self.assert_clean()
                self.assertNotIn(WARNING, self.stderr())
                self.assertNotIn("/dashboard/", [r[2] for r in self.site.requests])
        self.require_fuse()

    def test_the_apps_options_pass_through_the_runtime(self):
        proc = self.start_image("--version")
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(proc.stdout.read(), "Lumeto Pro Desktop 0.2.0\n")
        self.assert_clean()
        proc = self.start_image("--some-option")
        self.assertEqual(self.wait_exit(proc), 2)
        self.assertIn("opción no reconocida: --some-option", self.stderr())
        self.assert_clean()

    def test_sigterm_to_the_runtime_ends_the_app_and_cleans_up(self):
        for mode, env in (("mount", {}), ("extraction", NO_FUSE)):
            with self.subTest(mode):
                if mode == "mount" and not FUSE_DEVICE_USABLE:
                    continue
                proc = self.start_image(**env)
                _, app_pid = self.wait_image_window(proc)
                proc.send_signal(signal.SIGTERM)
                status = self.wait_exit(proc)
                # The runtime ends the way the app did: by the signal, or by its own status.
                self.assertIn(status, (-signal.SIGTERM, 0, 128 + signal.SIGTERM))
                self.assertFalse(os.path.exists(f"/proc/{app_pid}"), "the app still runs")
                wait_until(lambda: not self.display.windows_titled(TITLE), 10,
                           what="the window to go")
                self.assert_clean()
        self.require_fuse()

    def test_without_display_ends_with_101_and_the_apps_diagnostic(self):
        for mode, env in (("mount", {}), ("extraction", NO_FUSE)):
            with self.subTest(mode):
                proc = self.start_image(DISPLAY=None, WAYLAND_DISPLAY=None, **env)
                self.assertEqual(self.wait_exit(proc), 101)
                self.assertIn(GTK_FAILURE, self.stderr())
                self.assert_clean()

    def test_bare_executable_with_appimage_variable_logs_the_warning(self):
        for name in ("APPIMAGE", "APPDIR"):
            with self.subTest(name):
                err = os.path.join(self.tmp, f"bare-{name}")
                with open(err, "w") as f:
                    proc = subprocess.Popen(
                        [APP], env=self.env(G_MESSAGES_DEBUG="lumeto", TMPDIR=self.tmpdir,
                                            **{name: self.image}),
                        stdout=subprocess.DEVNULL, stderr=f, start_new_session=True)
                self.procs.append(proc)
                win = self.wait_window(proc)
                self.display.request_close(win)
                self.assertEqual(self.wait_exit(proc), 0)
                with open(err) as f:
                    self.assertIn(WARNING, f.read())

    # ---- the image file ----------------------------------------------------------------------

    def test_image_holds_the_appdir_with_this_builds_executable(self):
        mode = os.stat(self.image).st_mode
        self.assertTrue(mode & stat.S_IXUSR, "the image is not executable by its owner")

        offset = subprocess.run([self.image, "--appimage-offset"], capture_output=True, text=True,
                                check=True).stdout.strip()
        self.assertEqual(int(offset), os.path.getsize(RUNTIME))
        with open(self.image, "rb") as f:
            f.seek(int(offset))
            self.assertEqual(f.read(4), b"hsqs")

        subprocess.run([self.image, "--appimage-extract"], cwd=self.tmp, check=True,
                       env=self.env(TMPDIR=self.tmpdir))
        root = os.path.join(self.tmp, "squashfs-root")
        self.assertEqual(sorted(os.listdir(root)), [".DirIcon", "AppRun",
                                                    "es.lumeto.desktop.desktop",
                                                    "es.lumeto.desktop.png", "usr"])
        for path in ("usr/share/applications/es.lumeto.desktop.desktop",
                     "usr/share/metainfo/es.lumeto.desktop.metainfo.xml",
                     "usr/share/icons/hicolor/256x256/apps/es.lumeto.desktop.png"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        self.assertTrue(os.access(os.path.join(root, "AppRun"), os.X_OK))
        with open(os.path.join(root, ".DirIcon"), "rb") as a, \
                open(os.path.join(root, "es.lumeto.desktop.png"), "rb") as b:
            icon = b.read()
            self.assertEqual(a.read(), icon)
            self.assertTrue(icon.startswith(b"\x89PNG\r\n\x1a\n"))
        # The packages' own desktop entry, which ties the window (WM_CLASS, Wayland app id) to it.
        for path in ("es.lumeto.desktop.desktop",
                     "usr/share/applications/es.lumeto.desktop.desktop"):
            self.assertTrue(filecmp.cmp(os.path.join(root, path), DESKTOP_ENTRY, shallow=False),
                            path)
        with open(os.path.join(root, "es.lumeto.desktop.desktop")) as f:
            entry = f.read()
        self.assertIn("\nExec=lumeto-desktop %u\n", entry)
        self.assertIn("\nIcon=es.lumeto.desktop\n", entry)
        self.assertIn("\nName=Lumeto Pro Desktop\n", entry)
        self.assertIn("\nStartupWMClass=es.lumeto.desktop\n", entry)

        # The packed executable is the AppDir's copy of this build's, byte for byte; stripping its
        # symbols and debug sections keeps every byte the program reads, its package-kind marker
        # included.
        packed = os.path.join(root, "usr", "bin", "lumeto-desktop")
        self.assertTrue(os.access(packed, os.X_OK))
        self.assertTrue(filecmp.cmp(packed, os.path.join(BUILD_DIR, "AppDir", "usr", "bin",
                                                         "lumeto-desktop"), shallow=False))
        for name in (".rodata", ".text", ".data.rel.ro"):
            self.assertEqual(section(packed, name, os.path.join(self.tmp, "a")),
                             section(APP, name, os.path.join(self.tmp, "b")), name)
        sections = subprocess.run(["readelf", "-S", "-W", packed], capture_output=True, text=True,
                                  check=True).stdout
        for name in (".symtab", ".debug_info"):
            self.assertNotIn(f" {name} ", sections, "the executable is not stripped")
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            self.assertIn("LUMETO_PACKAGE_KIND:STRING=APP\n", f.read())
        # Extracting changes nothing in the temporary directory.
        self.assertEqual(os.listdir(self.tmpdir), [])


class RuntimeTest(ImageTestCase):
    """The runtime with a small image of our own whose AppRun reports what it was given."""

    APPRUN = """#!/bin/sh
{
  echo "APPIMAGE=$APPIMAGE"
  echo "APPDIR=$APPDIR"
  echo "ARGV0=$ARGV0"
  echo "SELF=$0"
  for a in "$@"; do echo "ARG=$a"; done
  grep -F " $APPDIR " /proc/self/mounts >/dev/null && echo MOUNTED
  cat "$APPDIR/data/file"
} > "$REPORT"
case "$1" in
  wait) trap 'echo "SIGNAL=$2" >> "$REPORT"; exit 42' "$2"; echo ready >> "$REPORT"
        while :; do sleep 0.05; done ;;
  hold) echo "SIGIGN=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)" >> "$REPORT"
        echo "PID=$$" >> "$REPORT"
        echo ready >> "$REPORT"
        while :; do sleep 0.05; done ;;
  exit) exit "$2" ;;
esac
"""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        build_target("lumeto-appimage-runtime")
        cls.dist = tempfile.mkdtemp(prefix="lumeto-probe-")
        appdir = os.path.join(cls.dist, "AppDir")
        os.makedirs(os.path.join(appdir, "data"))
        with open(os.path.join(appdir, "AppRun"), "w") as f:
            f.write(cls.APPRUN)
        os.chmod(os.path.join(appdir, "AppRun"), 0o755)
        with open(os.path.join(appdir, "data", "file"), "w") as f:
            f.write("payload\n")
        os.symlink("data/file", os.path.join(appdir, "link"))
        squashfs = os.path.join(cls.dist, "fs")
        subprocess.run(["mksquashfs", appdir, squashfs, "-noappend", "-all-root", "-quiet",
                        "-no-progress"], check=True)
        cls.image = os.path.join(cls.dist, "probe image.AppImage")
        with open(cls.image, "wb") as out:
            for part in (RUNTIME, squashfs):
                with open(part, "rb") as f:
                    shutil.copyfileobj(f, out)
        os.chmod(cls.image, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dist, True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.report = os.path.join(self.tmp, "report")

    def run_image(self, *args, wait=True, ignored=(), **env):
        """Runs the probe image; `ignored` signals are ignored when it starts (as under nohup)."""
        if "TMPDIR" not in env:  # (setdefault would make a new one, and point self.tmpdir at it)
            env["TMPDIR"] = self.new_tmpdir()

        def ignore():
            for sig in ignored:
                signal.signal(sig, signal.SIG_IGN)
        proc = subprocess.Popen([self.image, *args], cwd=self.tmp, start_new_session=True,
                                env=self.env(REPORT=self.report, **env), preexec_fn=ignore,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.procs.append(proc)
        if wait:
            self.wait_exit(proc)
        return proc

    def reported(self):
        with open(self.report) as f:
            return f.read().splitlines()

    def modes(self):
        return [("mount", {}), ("extraction", NO_FUSE)] if FUSE_DEVICE_USABLE else \
            [("extraction", NO_FUSE)]

    def test_environment_arguments_and_exit_status_pass_through(self):
        for mode, env in self.modes():
            for status in (0, 101, 7):
                with self.subTest(mode=mode, status=status):
                    proc = self.run_image("exit", str(status), "--appimage-help", "two words", "",
                                          **env)
                    self.assertEqual(proc.returncode, status, proc.stderr.read())
                    lines = self.reported()
                    appdir = lines[1].removeprefix("APPDIR=")
                    self.assertEqual(lines[0], f"APPIMAGE={self.image}")
                    self.assertTrue(appdir.startswith(os.path.join(self.tmpdir, ".mount_")))
                    self.assertEqual(lines[2], f"ARGV0={self.image}")
                    self.assertEqual(lines[3], f"SELF={appdir}/AppRun")
                    self.assertEqual(lines[4:9], ["ARG=exit", f"ARG={status}",
                                                  "ARG=--appimage-help", "ARG=two words", "ARG="])
                    self.assertEqual(lines[9:], (["MOUNTED"] if mode == "mount" else []) +
                                     ["payload"])
                    self.assert_clean()

    def start_ready(self, *args, **kw):
        """Starts the probe image and waits until its AppRun says it is ready."""
        if os.path.exists(self.report):
            os.unlink(self.report)
        proc = self.run_image(*args, wait=False, **kw)
        wait_until(lambda: os.path.exists(self.report) and "ready" in self.reported(), 20,
                   what="the AppRun to start")
        return proc

    def test_signals_are_forwarded_and_cleanup_follows(self):
        sigs = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1,
                signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGXCPU, signal.SIGPWR,
                signal.SIGRTMIN + 3)
        for mode, env in self.modes():
            for sig in sigs:
                # The AppRun traps it by number: the shell knows no names for real-time signals.
                with self.subTest(mode=mode, signal=int(sig)):
                    proc = self.start_ready("wait", str(int(sig)), **env)
                    proc.send_signal(sig)
                    self.assertEqual(self.wait_exit(proc), 42)
                    self.assertEqual(self.reported()[-1], f"SIGNAL={int(sig)}")
                    self.assert_clean()

    def test_app_ended_by_a_signal_ends_the_runtime_so_after_cleanup(self):
        for mode, env in self.modes():
            for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGHUP):
                with self.subTest(mode=mode, signal=sig.name):
                    proc = self.start_ready("hold", **env)
                    proc.send_signal(sig)
                    self.assertEqual(self.wait_exit(proc), -sig)
                    self.assert_clean()

    def test_signals_ignored_at_start_stay_ignored_for_the_app(self):
        for mode, env in self.modes():
            with self.subTest(mode=mode):
                proc = self.start_ready("hold", ignored=(signal.SIGHUP,), **env)
                mask = int(next(line for line in self.reported()
                                if line.startswith("SIGIGN=")).removeprefix("SIGIGN="), 16)
                self.assertTrue(mask & (1 << (signal.SIGHUP - 1)), "the app does not ignore SIGHUP")
                # Standard signals are taken lowest first: had SIGHUP reached the app, it would
                # have ended by it, not by the SIGTERM that follows.
                proc.send_signal(signal.SIGHUP)
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(self.wait_exit(proc), -signal.SIGTERM)
                self.assert_clean()

    def test_temporary_directory_is_absolute_and_falls_back_to_tmp(self):
        os.mkdir(os.path.join(self.tmp, "rel"))
        with open(os.path.join(self.tmp, "file"), "w"):
            pass
        cases = (
            ("relative", "rel", os.path.join(self.tmp, "rel")),
            ("trailing slash", os.path.join(self.tmp, "rel") + "/", os.path.join(self.tmp, "rel")),
            ("missing", os.path.join(self.tmp, "missing"), "/tmp"),
            ("not a directory", os.path.join(self.tmp, "file"), "/tmp"),
            ("empty", "", "/tmp"),
            ("unset", None, "/tmp"),
        )
        for mode, env in self.modes():
            for name, value, base in cases:
                with self.subTest(mode=mode, tmpdir=name):
                    proc = self.run_image("exit", "0", TMPDIR=value, **env)
                    self.assertEqual(proc.returncode, 0, proc.stderr.read())
                    appdir = self.reported()[1].removeprefix("APPDIR=")
                    self.assertEqual(os.path.dirname(appdir), base)
                    self.assertTrue(os.path.basename(appdir).startswith(".mount_Lumeto"), appdir)
                    self.assertFalse(os.path.lexists(appdir), "the temporary directory was left")
                    self.assertNotIn(appdir, mounts())

    # ---- TMPDIR that others can change ----------------------------------------------------

    def make_dir(self, path, mode, owner=0, group=0):
        """A directory owned by root or (`owner`) by nobody, with nobody's group if `group`."""
        os.mkdir(path)
        os.chown(path, NOBODY.pw_uid if owner else 0, NOBODY.pw_gid if owner or group else 0)
        os.chmod(path, mode)
        return path

    def test_tmpdir_that_other_users_can_change_is_refused_for_a_private_folder(self):
        # Another user must reach the folders below; XDG_RUNTIME_DIR (self.tmp) stays root's own
        # and writable by nobody else.
        os.chmod(self.tmp, 0o711)
        refused = "can be changed by other users"
        for mode, env in self.modes():
            cases = []
            top = self.make_dir(os.path.join(self.tmp, f"{mode}-cases"), 0o755)
            for name, dir_mode, owner, group in (("world-writable", 0o777, 0, 0),
                                                 ("writable by their group", 0o770, 0, 1),
                                                 ("sticky, another user's", 0o1777, 1, 1)):
                cases.append((name, self.make_dir(os.path.join(top, name), dir_mode, owner,
                                                  group), False))
            parent = self.make_dir(os.path.join(top, "theirs"), 0o755, owner=1)
            cases.append(("inside another user's folder",
                          self.make_dir(os.path.join(parent, "mine"), 0o755), False))
            # Sticky and root's own, like /tmp: others cannot rename what we make there.
            cases.append(("sticky, root's", self.make_dir(os.path.join(top, "shared"), 0o1777),
                          True))
            for name, hostile, used in cases:
                with self.subTest(mode=mode, tmpdir=name):
                    attacker = subprocess.Popen(as_nobody(sys.executable, "-c", ATTACKER, hostile),
                                                stdout=subprocess.PIPE, text=True,
                                                start_new_session=True)
                    self.procs.append(attacker)
                    self.assertEqual(attacker.stdout.readline(), "ready\n")
                    proc = self.run_image("exit", "0", TMPDIR=hostile, **env)
                    stderr = proc.stderr.read()
                    attacker.kill()
                    self.assertEqual(self.wait_exit(attacker), -signal.SIGKILL, "it had died")
                    self.assertEqual(proc.returncode, 0, stderr)
                    lines = self.reported()
                    self.assertNotIn("PWNED", lines, "the other user's program ran as us")
                    self.assertEqual(lines[-1], "payload")
                    appdir = lines[1].removeprefix("APPDIR=")
                    self.assertEqual(os.path.dirname(appdir), hostile if used else self.tmp)
                    self.assertEqual(refused in stderr, not used, stderr)
                    self.assertFalse(os.path.lexists(appdir), "the temporary directory was left")

    # ---- a runtime killed with SIGKILL ---------------------------------------------------

    def test_killed_runtime_takes_the_app_along_and_the_next_start_clears_up(self):
        for mode, env in self.modes():
            with self.subTest(mode=mode):
                proc = self.start_ready("hold", **env)
                app = int(next(line for line in self.reported()
                               if line.startswith("PID=")).removeprefix("PID="))
                appdir = self.reported()[1].removeprefix("APPDIR=")
                proc.send_signal(signal.SIGKILL)
                self.assertEqual(self.wait_exit(proc), -signal.SIGKILL)
                wait_until(lambda: not alive(app), 20, what="the app to end with its runtime")
                # What the killed runtime could not clean up: its folder, and a dead mount on it
                # (which answers no stat, hence the listing).
                self.assertIn(os.path.basename(appdir), os.listdir(self.tmpdir))
                self.assertEqual(appdir in mounts(), mode == "mount")

                proc = self.run_image("exit", "0", TMPDIR=self.tmpdir, **env)
                self.assertEqual(proc.returncode, 0, proc.stderr.read())
                self.assert_clean()

    def test_next_start_leaves_running_instances_and_other_peoples_files_alone(self):
        os.chmod(self.tmp, 0o711)
        outside = self.make_dir(os.path.join(self.tmp, "outside"), 0o755)
        with open(os.path.join(outside, "keep"), "w"):
            pass
        for mode, env in self.modes():
            with self.subTest(mode=mode):
                shared = self.make_dir(os.path.join(self.tmp, f"shared-{mode}"), 0o1777)
                # Another user's folder and lock (nobody holds the lock), named as ours are.
                theirs = os.path.join(shared, ".mount_LumetoNOBODY")
                planted = subprocess.run(as_nobody(
                    "sh", "-c", 'mkdir "$1" && touch "$1/file" "$1.lock"', "sh", theirs))
                self.assertEqual(planted.returncode, 0)
                # A left-over lock of ours whose folder is a link to elsewhere.
                link = os.path.join(shared, ".mount_LumetoSYMLNK")
                os.symlink(outside, link)
                open(link + ".lock", "w").close()
                running = self.start_ready("hold", TMPDIR=shared, **env)
                app = int(next(line for line in self.reported()
                               if line.startswith("PID=")).removeprefix("PID="))
                appdir = self.reported()[1].removeprefix("APPDIR=")

                proc = self.run_image("exit", "0", TMPDIR=shared, **env)
                self.assertEqual(proc.returncode, 0, proc.stderr.read())
                self.assertTrue(alive(app), "the running instance was stopped")
                self.assertTrue(os.path.isdir(appdir), "the running instance's folder went")
                self.assertEqual(appdir in mounts(), mode == "mount")
                self.assertTrue(os.path.isfile(os.path.join(theirs, "file")), "theirs went")
                self.assertTrue(os.path.isfile(theirs + ".lock"), "their lock went")
                self.assertEqual(os.readlink(link), outside)
                self.assertTrue(os.path.isfile(os.path.join(outside, "keep")),
                                "a link was followed")

                running.send_signal(signal.SIGTERM)
                self.assertEqual(self.wait_exit(running), -signal.SIGTERM)
                self.assertFalse(os.path.lexists(appdir))
                self.assertNotIn(appdir, mounts())

    def test_extract_and_offset_options(self):
        proc = self.run_image("--appimage-offset")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout.read().strip(), str(os.path.getsize(RUNTIME)))

        for _ in range(2):  # a second extraction replaces the first
            proc = self.run_image("--appimage-extract")
            self.assertEqual(proc.returncode, 0, proc.stderr.read())
        root = os.path.join(self.tmp, "squashfs-root")
        self.assertEqual(sorted(os.listdir(root)), ["AppRun", "data", "link"])
        self.assertEqual(os.readlink(os.path.join(root, "link")), "data/file")
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(root, "AppRun")).st_mode), 0o755)
        with open(os.path.join(root, "data", "file")) as f:
            self.assertEqual(f.read(), "payload\n")
        self.assertFalse(os.path.exists(self.report), "the options must not run the AppRun")
        self.assert_clean()


if __name__ == "__main__":
    unittest.main()
