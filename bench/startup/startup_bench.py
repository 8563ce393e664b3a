"""Start-up benchmark: process start to window mapped and to the start page's load event, and the
memory of the whole process tree, for lumeto-desktop next to a bare GTK + WebKitGTK program loading
the same page, each with and without the engine's web-process sandbox (the app turns it on; the
engine's own switch WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS turns it off for the comparison row).
The app keeps its processes' caches in a folder of its own (~/.cache/<application id>, the id
that the bench target passes in LUMETO_APP_ID); the row "lumeto, first start" empties that
folder before every run, which is what the first start after an install costs, against the warm
folder of the "lumeto-desktop" row. The row "bare, sandbox, spelling" turns spell checking on
before its first load: what the app would cost if it did not wait for its first page to load
before turning it on.
Runs inside tests/e2e/sandbox (the page comes from the local test server).

Memory counts distinct resident pages of the process tree (page frame numbers from
/proc/<pid>/pagemap), so pages shared between the tree's processes count once and pages shared
with unrelated processes do not move the figure.
"""

import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import harness  # noqa: E402
from goals import Goals  # noqa: E402

RUNS = int(os.environ.get("LUMETO_BENCH_RUNS", "7"))
PAGE = ("<!doctype html><title>Panel</title><p>panel</p>"
        "<script>addEventListener('load',()=>fetch('/loaded?'+Date.now()))</script>")


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for t in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{t}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def resident_frames(pid):
    frames = set()
    try:
        maps = open(f"/proc/{pid}/maps").read().splitlines()
        pagemap = open(f"/proc/{pid}/pagemap", "rb")
    except OSError:
        return frames
    with pagemap:
        for line in maps:
            lo, hi = (int(x, 16) for x in line.split()[0].split("-"))
            pagemap.seek(lo // 4096 * 8)
            data = pagemap.read((hi - lo) // 4096 * 8)
            for (entry,) in struct.iter_unpack("<Q", data):
                if entry >> 63 & 1:
                    frames.add(entry & ((1 << 55) - 1))
    return frames


def end_tree(pid):
    """Kills the program and everything it started (sandbox helpers included), by PID."""
    pids = tree(pid)
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    harness.wait_until(lambda: not any(os.path.exists(f"/proc/{p}/exe") for p in pids), 10, 0.01,
                       "the process tree to end")


def measure(argv, title, env, display, site):
    site.requests.clear()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    harness.wait_until(lambda: display.windows_titled(title), 60, 0.002, "window")
    mapped = time.monotonic() - start
    try:
        harness.wait_until(lambda: any(r[2].startswith("/loaded") for r in site.requests), 30,
                           0.002, "load event")
    except AssertionError:
        # A run whose page never loads is counted as missed, not averaged in.
        end_tree(proc.pid)
        proc.wait()
        return None
    loaded = time.monotonic() - start
    time.sleep(1.0)
    frames = set()
    for p in tree(proc.pid):
        frames |= resident_frames(p)
    end_tree(proc.pid)
    proc.wait()
    time.sleep(0.3)
    return mapped, loaded, len(frames) * 4096 / 1e6


def main():
    build = os.environ["LUMETO_BUILD_DIR"]
    display, site = harness.Xvfb(), harness.Site()
    site.page("/dashboard/", PAGE)
    site.page("/loaded", "", headers={"Content-Type": "text/plain"})
    home = "/tmp/lumeto-bench-home"
    os.makedirs(home, exist_ok=True)
    cache = os.path.join(home, ".cache")
    env = dict(os.environ, DISPLAY=display.name, HOME=home, XDG_CACHE_HOME=cache,
               XDG_DATA_HOME=os.path.join(home, "data"), NO_AT_BRIDGE="1")
    own_cache = os.path.join(cache, os.environ["LUMETO_APP_ID"])

    def empty_own_cache():
        shutil.rmtree(own_cache, ignore_errors=True)
    app = os.path.join(build, "lumeto-desktop")
    bare = os.path.join(build, "bench_bare_webview")
    unsandboxed = dict(env, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
    programs = {
        "lumeto-desktop": ([app], "Lumeto Pro Desktop", env, None),
        "lumeto, first start": ([app], "Lumeto Pro Desktop", env, empty_own_cache),
        "bare, sandbox": ([bare, "--sandbox", harness.START_URL], "Bare WebView", env, None),
        "bare, sandbox, spelling": ([bare, "--sandbox", "--spelling", harness.START_URL],
                                    "Bare WebView", env, None),
        "bare": ([bare, harness.START_URL], "Bare WebView", env, None),
        "lumeto, no sandbox": ([app], "Lumeto Pro Desktop", unsandboxed, None),
    }
    results = {name: [] for name in programs}
    for _ in range(RUNS):  # side by side, interleaved
        for name, (argv, title, program_env, prepare) in programs.items():
            if prepare:
                prepare()
            results[name].append(measure(argv, title, program_env, display, site))
    missed = {name: sum(r is None for r in rows) for name, rows in results.items()}
    medians = {name: [statistics.median(col) for col in zip(*[r for r in rows if r])]
               for name, rows in results.items() if any(rows)}
    print(f"start-up, median of {RUNS} runs (lumeto-desktop runs in the engine's sandbox)")
    print(f"{'program':24} {'window mapped':>14} {'load event':>12} {'memory (MB)':>12} "
          f"{'load vs bare, sandbox':>22} {'no load event':>14}")
    yardstick = medians.get("bare, sandbox", [0, 0, 0])[1]
    for name, (m, l, mem) in medians.items():
        versus = f"{(l / yardstick - 1) * 100:+21.1f}%" if yardstick else f"{'-':>22}"
        print(f"{name:24} {m * 1000:11.1f} ms {l * 1000:9.1f} ms {mem:12.1f} {versus} "
              f"{missed[name]:>8} of {RUNS}")
    if "lumeto, first start" in medians and "lumeto-desktop" in medians:
        cold, warm = medians["lumeto, first start"], medians["lumeto-desktop"]
        print(f"first-start cost of the app's own cache folder (empty vs warm): "
              f"window {(cold[0] - warm[0]) * 1000:+.1f} ms, load event {(cold[1] - warm[1]) * 1000:+.1f} ms")
    site.close()
    display.close()
    goals = Goals("start-up benchmark")
    goals.equal("runs of lumeto-desktop without a load event", missed["lumeto-desktop"], 0)
    if yardstick and "lumeto-desktop" in medians:
        goals.under("lumeto-desktop's load event over the bare sandboxed web view's",
                    (medians["lumeto-desktop"][1] / yardstick - 1) * 100, 25, "%")
    goals.finish()


if __name__ == "__main__":
    main()
