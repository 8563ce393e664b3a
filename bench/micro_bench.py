#!/usr/bin/env python3
"""Runs the micro-benchmarks (lumeto_bench, Google Benchmark) and checks their goals: each
benchmark of the table below, by name, within its time per iteration, and the glob matcher no
worse than N log N in the text's length (the fitted complexity of its ranged benchmarks). A
benchmark of the binary without a goal here fails the run, so a new one gets one when added."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from goals import Goals  # noqa: E402

# name: most nanoseconds per iteration (CPU time), three to ten times what a Release build
# measures on a busy build machine, so only a real regression misses it.
TIME_GOALS = {
    "BM_ParseStartUrl": 10000,
    "BM_ParseLongQuery": 100000,
    "BM_ParseIdnHost": 20000,
    "BM_StaysInApp": 2000,
}
# Ranged benchmarks whose fitted complexity must be N log N or better (on a busy machine the fit
# of a linear run wavers between N and N log N; backtracking would fit N^2 or worse).
LINEAR = ("BM_GlobManyStarsNoMatch", "BM_GlobPrefixLongText")
AT_MOST_LINEAR = {"o1", "lgN", "N", "NlgN"}


def main():
    binary = sys.argv[1]
    goals = Goals("micro-benchmarks")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True)
        report = json.load(open(out.name))
    seen = set()
    print("micro-benchmark goals")
    for row in report["benchmarks"]:
        name = row["name"]
        base = name.split("/")[0].removesuffix("_BigO").removesuffix("_RMS")
        seen.add(base)
        if name in TIME_GOALS:
            ns = row["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[row["time_unit"]]
            goals.under(f"{name} per iteration", ns, TIME_GOALS[name], "ns")
        elif name.endswith("_BigO") and base in LINEAR:
            goals.holds(f"{base} N log N or better (fitted {row['big_o']})",
                        row["big_o"] in AT_MOST_LINEAR)
    for name in sorted(seen - set(TIME_GOALS) - set(LINEAR)):
        goals.holds(f"{name} has a goal in bench/micro_bench.py", False)
    goals.finish()


if __name__ == "__main__":
    main()
