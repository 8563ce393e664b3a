#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it (or beside it) in the layer order.

    platform -> settings -> webdata -> content -> bridge -> shell -> app

A folder may include its own headers and those of lower layers only, so the include graph has
no cycles and platform/ includes nothing of ours but itself. Generated data headers under icons/
count as the bottom layer. Prints every offending line and exits 1 when there is one.
"""
import pathlib
import re
import sys

RANK = {"platform": 0, "icons": 0, "settings": 1, "webdata": 2, "content": 3,
        "bridge": 4, "shell": 5, "app": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')
SUFFIXES = {".cpp", ".hpp", ".h", ".c", ".cc", ".in"}


def violations(root: pathlib.Path):
    for folder, rank in RANK.items():
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or m.group(1) not in RANK:
                    continue
                target = m.group(1)
                if target != folder and RANK[target] >= rank:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ may not include {target}/: {line.strip()}"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(violations(root.resolve()))
    for v in found:
        print(v)
    print(f"{len(found)} layer violation(s)" if found else "layers: every include names its own folder or a lower one")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
