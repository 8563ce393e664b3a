"""tools/check_format.sh on a tree that is not a git checkout: it finds our C and C++ files by
itself (C included), leaves build and hidden folders alone, and fails on drift."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("LUMETO_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
GOOD = "int main(void) {\n  return 0;\n}\n"
BAD = "int main(void){return 0;}\n"


class CheckFormat(unittest.TestCase):
    def tree(self, files):
        root = pathlib.Path(tempfile.mkdtemp(prefix="lumeto-format-"))
        self.addCleanup(shutil.rmtree, root, True)
        (root / "tools").mkdir()
        shutil.copy2(SOURCE / "tools/check_format.sh", root / "tools")
        shutil.copy2(SOURCE / ".clang-format", root)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        return root

    def check(self, root, *args):
        return subprocess.run(["sh", str(root / "tools/check_format.sh"), *args],
                              capture_output=True, text=True, timeout=120)

    def test_drift_in_each_kind_of_file_fails_and_elsewhere_is_ignored(self):
        # (file with drift, whether the check sees it)
        cases = [
            ("appimage/runtime/runtime.c", True),
            ("src/a.cpp", True),
            ("src/a.hpp", True),
            ("src/b.h", True),
            ("tests/c.cc", True),
            ("build/asan/generated.cpp", False),
            ("build-other/x.c", False),
            (".cache/clangd/y.cpp", False),
            ("notes/readme.txt", False),
        ]
        for name, seen in cases:
            with self.subTest(name):
                root = self.tree({"src/ok.cpp": GOOD, name: BAD})
                self.assertFalse((root / ".git").exists())
                result = self.check(root)
                self.assertEqual(result.returncode != 0, seen, result.stderr)

    def test_fix_formats_in_place_then_the_check_passes(self):
        root = self.tree({"appimage/runtime/runtime.c": BAD})
        self.assertEqual(self.check(root, "--fix").returncode, 0)
        self.assertEqual((root / "appimage/runtime/runtime.c").read_text(), GOOD)
        self.assertEqual(self.check(root).returncode, 0)

    def test_a_tree_without_sources_fails(self):
        result = self.check(self.tree({}))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no C or C++ files", result.stderr)


if __name__ == "__main__":
    unittest.main()
