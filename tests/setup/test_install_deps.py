"""tools/install-deps.sh against fake dpkg-query, apt-get and sleep on PATH: which package states
count as installed, that apt is asked only for what is missing, and that a held package-list lock
is waited for while any other failure stops the script."""

import os
import pathlib
import subprocess
import tempfile
import unittest

SCRIPT = pathlib.Path(os.environ.get("LUMETO_SOURCE_DIR", pathlib.Path(__file__).parents[2])) / "tools/install-deps.sh"

FAKE_DPKG_QUERY = r"""#!/bin/sh
# dpkg-query -W -f='${Status}' NAME: the status from $FAKE/status (NAME STATUS...), else unknown.
name=$3
line=$(grep "^$name " "$FAKE/status" 2>/dev/null | head -n 1)
if [ -z "$line" ]; then
  [ -n "${FAKE_ALL:-}" ] && { printf '%s' "$FAKE_ALL"; exit 0; }
  echo "dpkg-query: no packages found matching $name" >&2; exit 1
fi
printf '%s' "${line#* }"
"""

FAKE_APT_GET = r"""#!/bin/sh
# Records its arguments; `update` fails with apt's lock message while $FAKE/lock_fails counts down.
echo "$*" >> "$FAKE/apt.log"
case " $* " in
  *" update "*)
    n=$(cat "$FAKE/lock_fails" 2>/dev/null || echo 0)
    if [ "$n" -gt 0 ]; then
      echo $((n - 1)) > "$FAKE/lock_fails"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
      exit 100
    fi
    if [ -e "$FAKE/update_fails" ]; then echo "E: Failed to fetch something" >&2; exit 100; fi ;;
esac
exit 0
"""


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.tmp.name)
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        for name, text in {"dpkg-query": FAKE_DPKG_QUERY, "apt-get": FAKE_APT_GET,
                           "sleep": "#!/bin/sh\necho sleep >> \"$FAKE/sleep.log\"\n",
                           "id": "#!/bin/sh\necho 0\n"}.items():
            (bin_dir / name).write_text(text)
            (bin_dir / name).chmod(0o755)
        self.env = dict(os.environ, FAKE=str(self.dir), PATH=f"{bin_dir}:/usr/bin:/bin",
                        LUMETO_APT_LOCK_WAIT="600")

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, statuses, everything_else="install ok installed", **extra):
        (self.dir / "status").write_text("".join(f"{n} {s}\n" for n, s in statuses.items()))
        env = dict(self.env, FAKE_ALL=everything_else, **extra)
        return subprocess.run(["sh", str(SCRIPT)], env=env, capture_output=True, text=True, timeout=60)

    def apt_calls(self):
        log = self.dir / "apt.log"
        return log.read_text().splitlines() if log.exists() else []

    def test_states_that_count_as_installed(self):
        # (dpkg status of cmake, whether apt is asked to install it)
        cases = [
            ("install ok installed", False),
            ("install ok triggers-pending", False),
            ("install ok triggers-awaited", False),
            ("hold ok installed", False),
            ("deinstall ok installed", False),
            ("install ok half-configured", True),
            ("install ok unpacked", True),
            ("install ok half-installed", True),
            ("deinstall ok config-files", True),
            ("unknown ok not-installed", True),
            ("install reinstreq installed", True),
            ("install reinstreq half-installed", True),
        ]
        for status, wanted in cases:
            with self.subTest(status=status):
                (self.dir / "apt.log").unlink(missing_ok=True)
                result = self.run_script({"cmake": status})
                self.assertEqual(result.returncode, 0, result.stderr)
                installs = [c for c in self.apt_calls() if " install " in f" {c} "]
                if wanted:
                    self.assertEqual(len(installs), 1, self.apt_calls())
                    self.assertEqual(installs[0].split("--no-install-recommends")[1].split(), ["cmake"])
                else:
                    self.assertEqual(self.apt_calls(), [])

    def test_unknown_package_is_missing_and_make_is_in_the_list(self):
        result = self.run_script({}, everything_else="")
        self.assertEqual(result.returncode, 0, result.stderr)
        install = [c for c in self.apt_calls() if " install " in f" {c} "][0]
        self.assertIn(" make ", f" {install} ")
        self.assertIn("DPkg::Lock::Timeout=600", install)

    def test_package_list_lock_is_waited_for(self):
        (self.dir / "lock_fails").write_text("3")
        result = self.run_script({"cmake": "unknown ok not-installed"})
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = self.apt_calls()
        self.assertEqual([c.split()[-2:] for c in calls if "update" in c], [["update", "-qq"]] * 4)
        self.assertTrue(calls[-1].endswith("cmake"))
        self.assertEqual(result.stderr.count("waiting for it"), 1)
        self.assertEqual(len((self.dir / "sleep.log").read_text().splitlines()), 3)

    def test_other_update_failure_stops_with_apt_message(self):
        (self.dir / "update_fails").write_text("")
        result = self.run_script({"cmake": "unknown ok not-installed"})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Failed to fetch", result.stderr)
        self.assertFalse(any(" install " in f" {c} " for c in self.apt_calls()))

    def test_lock_held_past_the_wait_stops(self):
        (self.dir / "lock_fails").write_text("1000000")
        result = self.run_script({"cmake": "unknown ok not-installed"}, LUMETO_APT_LOCK_WAIT="0")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Could not get lock", result.stderr)


if __name__ == "__main__":
    unittest.main()
