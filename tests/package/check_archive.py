#!/usr/bin/env python3
"""The Debian 13 root is made from the archive that the machine's own apt uses for Debian: what
`debian13_root.sh --mirror` prints, under apt configurations of the test's own (APT_CONFIG)."""

import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "debian13_root.sh")


def codename():
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("VERSION_CODENAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return ""


class Archive(unittest.TestCase):
    def mirror(self, sources_list="", sources=None, **env):
        """What the script picks with only these sources (a one-line sources.list and deb822
        files by name) and no downloaded lists."""
        tmp = tempfile.mkdtemp(prefix="lumeto-apt-")
        self.addCleanup(subprocess.run, ["rm", "-rf", tmp])
        parts = os.path.join(tmp, "sources.list.d")
        lists = os.path.join(tmp, "lists")
        os.makedirs(os.path.join(lists, "partial"))
        os.makedirs(parts)
        with open(os.path.join(tmp, "sources.list"), "w") as f:
            f.write(sources_list)
        for name, text in (sources or {}).items():
            with open(os.path.join(parts, name), "w") as f:
                f.write(text)
        with open(os.path.join(tmp, "apt.conf"), "w") as f:
            f.write(f'Dir::Etc::sourcelist "{tmp}/sources.list";\n'
                    f'Dir::Etc::sourceparts "{parts}";\n'
                    f'Dir::State::lists "{lists}/";\n'
                    f'Dir::Cache "{tmp}/cache/";\n')
        full = dict(os.environ, APT_CONFIG=os.path.join(tmp, "apt.conf"))
        full.pop("LUMETO_DEBIAN_MIRROR", None)
        full.update(env)
        out = subprocess.run([SCRIPT, "--mirror"], env=full, capture_output=True, text=True,
                             check=True)
        return out.stdout.strip()

    def test_archive_comes_from_apt_sources(self):
        release = codename()
        if not release:
            self.skipTest("this system's release has no code name to look for")
        deb822 = (f"Types: deb\nURIs: http://security.example/debian-security\n"
                  f"Suites: {release}-security\nComponents: main\n\n"
                  f"Types: deb-src deb\nURIs: http://mirror.example/debian\n"
                  f"Suites: {release}-updates {release}\nComponents: main\n")
        cases = (
            ("deb822", "", {"debian.sources": deb822}, {}, "http://mirror.example/debian/"),
            ("one-line", f"deb http://other.example/debian {release}-security main\n"
                         f"deb [arch=amd64] http://other.example/debian {release} main\n",
             {}, {}, "http://other.example/debian/"),
            ("none for this release", "deb http://other.example/debian sid main\n", {}, {}, ""),
            ("override", "", {"debian.sources": deb822},
             {"LUMETO_DEBIAN_MIRROR": "http://given.example/debian"},
             "http://given.example/debian"),
        )
        for name, one_line, files, env, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.mirror(one_line, files, **env), expected)

    def test_this_machines_archive_is_one_its_apt_uses(self):
        env = dict(os.environ)
        env.pop("LUMETO_DEBIAN_MIRROR", None)
        mirror = subprocess.run([SCRIPT, "--mirror"], env=env, capture_output=True, text=True,
                                check=True).stdout.strip()
        used = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI)"],
                              capture_output=True, text=True, check=True).stdout.split()
        self.assertIn(mirror, used)


if __name__ == "__main__":
    unittest.main(verbosity=2)
