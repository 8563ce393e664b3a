#!/usr/bin/env python3
"""Builds the Debian and RPM packages and the AppImage AppDir from a configured build directory
and checks what they carry: metadata, file lists, the desktop files and, in each copy of the
executable, the package-kind code of that package."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

PREFIX = b"LUMETO_PACKAGE_KIND_v1::"
APP_ID = "es.lumeto.desktop"
DESCRIPTION = "Lumeto \u2014 panel de negocio de escritorio"
ICON_SIZES = (32, 64, 128, 256, 512)
INSTALLED = (
    ["usr/bin/lumeto-desktop",
     f"usr/share/applications/{APP_ID}.desktop",
     f"usr/share/metainfo/{APP_ID}.metainfo.xml"]
    + [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES])

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

ARGS = None


def run(*cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def assert_desktop_entry(test, data):
    """Every package kind installs the one desktop entry file, which names the app's window class
    (X11 WM_CLASS, Wayland app id) so that docks tie the window to it."""
    with open(os.path.join(ARGS.build_dir, "packaging", f"{APP_ID}.desktop"), "rb") as f:
        test.assertEqual(data, f.read())
    test.assertIn(f"\nStartupWMClass={APP_ID}\n", data.decode())


def needed_libraries(path):
    out = run("readelf", "-d", path)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def living(pid=None, group=None):
    """Processes (not zombies waiting for their reaper) with that ID or in that process group."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        state, pgrp = fields[0], int(fields[2])
        if state not in ("Z", "X") and (int(entry) == pid or pgrp == group):
            found.append(int(entry))
    return found


def ended(**which):
    """True once nothing of `which` lives; what was just killed gets a moment to go."""
    deadline = time.monotonic() + 10
    while living(**which):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def section_names(data):
    """Names of the sections of the 64-bit little-endian ELF file `data`."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise AssertionError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(i):  # (name offset, file offset) of section i
        at = shoff + i * shentsize
        return struct.unpack_from("<I", data, at)[0], struct.unpack_from("<Q", data, at + 24)[0]
    strtab = header(shstrndx)[1]
    names = []
    for i in range(shnum):
        start = strtab + header(i)[0]
        names.append(data[start:data.index(b"\0", start)].decode())
    return names


def assert_stripped(test, data):
    """The executable carries no symbol table and no debug sections (lintian's
    unstripped-binary-or-object); the dynamic symbols it needs to run stay."""
    names = section_names(data)
    test.assertIn(".dynsym", names)
    test.assertEqual([n for n in names if n in (".symtab", ".strtab")
                      or n.startswith((".debug", ".zdebug"))], [])


def marker_code(data):
    """The three letters after the marker prefix, which must occur exactly once."""
    count = data.count(PREFIX)
    if count != 1:
        raise AssertionError(f"marker prefix found {count} times")
    at = data.index(PREFIX) + len(PREFIX)
    return data[at:at + 3].decode("ascii")


def read_newc_cpio(data):
    """Files of an uncompressed cpio archive in the "newc" format, by path."""
    files, pos = {}, 0
    while pos + 110 <= len(data):
        header = data[pos:pos + 110]
        if header[:6] not in (b"070701", b"070702"):
            raise AssertionError("not a newc cpio archive")
        fields = [int(header[6 + 8 * i:14 + 8 * i], 16) for i in range(13)]
        size, name_size = fields[6], fields[11]
        name_end = pos + 110 + name_size
        name = data[pos + 110:name_end - 1].decode()
        body_start = (name_end + 3) & ~3
        body = data[body_start:body_start + size]
        pos = (body_start + size + 3) & ~3
        if name == "TRAILER!!!":
            break
        files[name.lstrip("./")] = body
    return files


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lumeto-packages-")
        run(ARGS.cpack, "-G", "DEB;RPM", "-B", cls.tmp, "--config",
            os.path.join(ARGS.build_dir, "CPackConfig.cmake"), cwd=ARGS.build_dir)
        found = os.listdir(cls.tmp)
        debs = [f for f in found if f.endswith(".deb")]
        rpms = [f for f in found if f.endswith(".rpm")]
        assert len(debs) == 1 and len(rpms) == 1, found
        cls.deb = os.path.join(cls.tmp, debs[0])
        cls.rpm = os.path.join(cls.tmp, rpms[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_deb_metadata(self):
        info = run("dpkg-deb", "--info", self.deb)
        self.assertRegex(info, r"(?m)^ Package: lumeto-desktop$")
        self.assertRegex(info, r"(?m)^ Version: 0\.2\.0$")
        self.assertIn(f" Description: {DESCRIPTION}\n", info)
        depends = re.search(r"(?m)^ Depends: (.+)$", info)
        self.assertIsNotNone(depends, "dpkg-shlibdeps should have filled Depends")
        self.assertIn("libc6", depends.group(1))
        # ICU is taken at run time from the engine's, so the package installs wherever the
        # engine does, whichever ICU that system has.
        self.assertNotIn("libicu", depends.group(1))
        # The Spanish spelling dictionary is named, but is no dependency.
        self.assertRegex(info, r"(?m)^ Suggests: hunspell-es$")
        # The package names no section or priority ("devel" would be wrong for it).
        self.assertNotRegex(info, r"(?m)^ (Section|Priority):")

    def test_deb_contents_and_marker(self):
        listing = run("dpkg-deb", "--contents", self.deb)
        paths = {line.split()[-1].lstrip("./") for line in listing.splitlines() if line.strip()}
        # (dpkg-deb lists the root itself as "./", which is no file.)
        files = {p for p in paths if p and not p.endswith("/")}
        self.assertEqual(files, set(INSTALLED))
        root = os.path.join(self.tmp, "deb-root")
        run("dpkg-deb", "-x", self.deb, root)
        with open(os.path.join(root, "usr/bin/lumeto-desktop"), "rb") as f:
            data = f.read()
            self.assertEqual(marker_code(data), "DEB")
            assert_stripped(self, data)
        self.assertEqual([lib for lib in needed_libraries(os.path.join(root, "usr/bin/lumeto-desktop"))
                          if lib.startswith("libicu")], [])
        with open(os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"), "rb") as f:
            assert_desktop_entry(self, f.read())
        self.assertTrue(os.access(os.path.join(root, "usr/bin/lumeto-desktop"), os.X_OK))
        run("appstreamcli", "validate", "--no-net",
            os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml"))
        run("desktop-file-validate", os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"))

    @unittest.skipUnless(os.geteuid() == 0, "installing needs root (overlay mounts and dpkg)")
    def test_deb_installs_with_apt_and_starts(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "install_deb.sh")
        proc = subprocess.Popen([script, self.deb, "lumeto-desktop", "Lumeto Pro Desktop"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            out, _ = proc.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            # SIGTERM lets the script end what it started; SIGKILL only if that hangs too.
            proc.terminate()
            try:
                out, _ = proc.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, _ = proc.communicate()
            raise AssertionError(f"install_deb.sh did not finish:\n{out}") from None
        self.assertEqual(proc.returncode, 0, out)
        self.assertIn("installed: /usr/bin/lumeto-desktop\n", out)
        self.assertIn("window shown: Lumeto Pro Desktop\n", out)
        started = re.search(r"(?m)^started: xvfb=(\d+) app=(\d+)$", out)
        self.assertIsNotNone(started, out)
        self.assertTrue(ended(pid=int(started.group(1))), "its Xvfb still runs")
        self.assertTrue(ended(group=int(started.group(2))), "the app still runs")

    def test_rpm_metadata(self):
        info = run("rpm", "-qip", self.rpm)
        self.assertRegex(info, r"(?m)^Name\s*: lumeto-desktop$")
        self.assertRegex(info, r"(?m)^Version\s*: 0\.2\.0$")
        self.assertRegex(info, r"(?m)^Release\s*: 1$")
        self.assertIn(f"Summary     : {DESCRIPTION}\n", info)
        self.assertEqual(run("rpm", "-qp", "--qf", "%{EPOCH}", self.rpm), "(none)")

    def test_rpm_contents_and_marker(self):
        listed = {p.lstrip("/") for p in run("rpm", "-qlp", self.rpm).split()}
        self.assertEqual(listed, set(INSTALLED))
        cpio = subprocess.run(["rpm2cpio", self.rpm], capture_output=True, check=True).stdout
        files = read_newc_cpio(cpio)
        self.assertEqual(marker_code(files["usr/bin/lumeto-desktop"]), "RPM")
        assert_stripped(self, files["usr/bin/lumeto-desktop"])
        assert_desktop_entry(self, files[f"usr/share/applications/{APP_ID}.desktop"])

    def test_build_tree_executable_is_untouched(self):
        with open(os.path.join(ARGS.build_dir, "lumeto-desktop"), "rb") as f:
            data = f.read()
            self.assertEqual(marker_code(data), ARGS.kind)
            # Stripping happens in the packages only: the build keeps its symbols.
            self.assertIn(".symtab", section_names(data))


class AppDir(unittest.TestCase):
    def test_layout_and_marker(self):
        # The script behind the `appdir` target, into a directory of this test's own: building the
        # target here could race the AppImage test, which packs the build directory's AppDir.
        tmp = tempfile.mkdtemp(prefix="lumeto-appdir-")
        self.addCleanup(shutil.rmtree, tmp, True)
        appdir = os.path.join(tmp, "AppDir")
        run(ARGS.cmake, f"-DAPPDIR={appdir}",
            f"-DEXECUTABLE={os.path.join(ARGS.build_dir, 'lumeto-desktop')}",
            f"-DMARK_TOOL={os.path.join(ARGS.build_dir, 'tools', 'lumeto_mark_package')}",
            f"-DSOURCE_DIR={SOURCE_DIR}", "-P", os.path.join(SOURCE_DIR, "packaging", "make_appdir.cmake"))
        for name in ("AppRun", f"{APP_ID}.desktop", f"{APP_ID}.png", ".DirIcon"):
            self.assertTrue(os.path.exists(os.path.join(appdir, name)), name)
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(appdir, path)), path)
        self.assertTrue(os.access(os.path.join(appdir, "AppRun"), os.X_OK))
        self.assertEqual(os.readlink(os.path.join(appdir, ".DirIcon")), f"{APP_ID}.png")
        with open(os.path.join(appdir, "usr/bin/lumeto-desktop"), "rb") as f:
            data = f.read()
            self.assertEqual(marker_code(data), "APP")
            assert_stripped(self, data)
        for path in (f"{APP_ID}.desktop", f"usr/share/applications/{APP_ID}.desktop"):
            with open(os.path.join(appdir, path), "rb") as f:
                assert_desktop_entry(self, f.read())
        with open(os.path.join(appdir, f"{APP_ID}.desktop"), encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("\nExec=lumeto-desktop %u\n", entry)
        self.assertIn(f"\nIcon={APP_ID}\n", entry)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--kind", default="APP", help="the code the build itself was given")
    ARGS, rest = parser.parse_known_args()
    ARGS.build_dir = os.path.abspath(ARGS.build_dir)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
