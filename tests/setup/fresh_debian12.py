#!/usr/bin/env python3
"""The README's two set-up commands on a minimal Debian 12 that holds nothing but the source tree.

Makes (once, cached beside the Debian 13 root under LUMETO_TEST_CACHE, /var/cache/lumeto-tests by
default) a `debootstrap --variant=minbase` Debian 12 root from the archive this machine's apt uses,
copies it and a copy of the source tree (no build/, no .git) into a throw-away folder, and runs in
it, as root under bubblewrap:
  1. `./setup run`: must install everything, build and show the window "Lumeto Pro Desktop" on an
     Xvfb display of our own; the window is then sent SIGTERM and the command must end with 0.
     The service's hosts point at 127.0.0.1 in the copy, so the app reaches nothing outside;
  2. `./setup test` (unless --run-only): must pass.
Prints the time each took. Long (it installs about a gigabyte of packages and builds twice), so
it is not part of `make test`: run it as root with `sudo python3 tests/setup/fresh_debian12.py`.
Options: --run-only, --jobs N (build and ctest jobs, default 6), --keep (leave the copy).
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SUITE = "bookworm"
CACHE = pathlib.Path(os.environ.get("LUMETO_TEST_CACHE", "/var/cache/lumeto-tests"))
KEY = hashlib.sha256(f"{SUITE} minbase 1\n".encode()).hexdigest()[:12]
ROOT = CACHE / f"debian12-minbase-{KEY}"
SERVICE_HOSTS = "lumeto.es www.lumeto.es app.lumeto.es lumeto.app"


def log(msg):
    print(f"fresh_debian12: {msg}", file=sys.stderr, flush=True)


def mirror():
    out = subprocess.run([str(SOURCE / "tests/package/debian13_root.sh"), "--mirror"],
                         capture_output=True, text=True, check=True).stdout.strip()
    if not out:
        sys.exit("fresh_debian12: apt on this machine names no Debian archive; set LUMETO_DEBIAN_MIRROR")
    return out


def make_root():
    if (ROOT.parent / (ROOT.name + ".ok")).exists():
        return
    CACHE.mkdir(parents=True, exist_ok=True)
    new = pathlib.Path(tempfile.mkdtemp(prefix="debian12-new.", dir=CACHE))
    try:
        archive = mirror()
        log(f"making {ROOT} from {archive}")
        subprocess.run(["unshare", "--mount", "--propagation", "private", "debootstrap",
                        "--variant=minbase", SUITE, str(new / "root"), archive],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["chroot", str(new / "root"), "apt-get", "clean"], check=True)
        shutil.rmtree(ROOT, ignore_errors=True)
        (new / "root").rename(ROOT)
        (ROOT.parent / (ROOT.name + ".ok")).touch()
    finally:
        shutil.rmtree(new, ignore_errors=True)


def copy_tree(work):
    root = work / "root"
    subprocess.run(["cp", "-a", str(ROOT), str(root)], check=True)
    # Nothing but the source tree: no build folder, no git metadata.
    src = root / "src" / "lumeto"
    src.mkdir(parents=True)
    tar = subprocess.Popen(["tar", "-C", str(SOURCE), "--exclude=./build", "--exclude=./.git",
                            "-cf", "-", "."], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-C", str(src), "-xf", "-"], stdin=tar.stdout, check=True)
    if tar.wait() != 0:
        sys.exit("fresh_debian12: copying the source tree failed")
    with open(root / "etc/hosts", "a") as f:
        f.write(f"127.0.0.1 {SERVICE_HOSTS}\n")
    return root


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                             "1920x1080x24"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("fresh_debian12: Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, f":{number.decode().strip()}"


def in_root(root, display, command):
    # --dev-bind: debootstrap (the Debian 13 root of the package tests) makes device nodes.
    return ["bwrap", "--dev-bind", str(root), "/", "--proc", "/proc", "--dev-bind", "/dev", "/dev",
            "--ro-bind", "/sys", "/sys", "--perms", "1777", "--tmpfs", "/tmp", "--bind", "/tmp/.X11-unix", "/tmp/.X11-unix",
            "--ro-bind", "/etc/resolv.conf", "/etc/resolv.conf", "--cap-add", "ALL",
            "--unshare-pid", "--die-with-parent", "--chdir", "/src/lumeto", "--clearenv",
            "--setenv", "PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "--setenv", "HOME", "/root", "--setenv", "DISPLAY", display, "--setenv", "LANG", "C.UTF-8",
            "/bin/sh", "-c", command]


def host_pid(inner):
    """The pid outside the root's own pid namespace of its lumeto-desktop numbered `inner` in it."""
    own = os.readlink("/proc/self/ns/pid")
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if not entry.name.isdigit() or os.readlink(entry / "ns/pid") == own:
                continue
            nspid = [l for l in (entry / "status").read_text().splitlines() if l.startswith("NSpid:")]
            if nspid and nspid[0].split()[-1] == str(inner) and b"lumeto-desktop" in (entry / "cmdline").read_bytes():
                return int(entry.name)
        except OSError:
            continue
    return None


def window_pid(display, deadline, run):
    env = dict(os.environ, DISPLAY=display)
    while time.monotonic() < deadline and run.poll() is None:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lumeto Pro Desktop$",
                                "getwindowpid"], env=env, capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.strip():
            return host_pid(int(found.stdout.split()[0]))
        time.sleep(1)  # polling a display that has no event we could wait on from outside
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run-only", action="store_true")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("fresh_debian12: run as root (debootstrap, bubblewrap with all capabilities)")
    make_root()
    work = pathlib.Path(tempfile.mkdtemp(prefix="lumeto-fresh12."))
    xvfb, display = start_xvfb()
    status = 1
    run = None
    # Killing the outer bubblewrap ends the root's pid namespace, and everything in it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        root = copy_tree(work)
        assert not (root / "usr/bin/make").exists(), "the minimal root has make"
        log(f"minimal Debian 12 copy in {root}; display {display}")
        t0 = time.monotonic()
        run = subprocess.Popen(in_root(root, display, f"./setup run JOBS={args.jobs}"))
        pid = window_pid(display, t0 + 3600, run)
        if pid is None:
            log("`./setup run` showed no window")
            return 1
        shown = time.monotonic() - t0
        log(f"`./setup run`: window shown after {shown:.0f} s; sending SIGTERM to {pid}")
        os.kill(pid, signal.SIGTERM)
        rc = run.wait(timeout=120)
        log(f"`./setup run` ended with {rc}")
        if rc != 0:
            return 1
        if not args.run_only:
            t1 = time.monotonic()
            run = subprocess.Popen(in_root(root, display, f"./setup test JOBS={args.jobs}"))
            rc = run.wait()
            log(f"`./setup test` ended with {rc} after {time.monotonic() - t1:.0f} s")
            if rc != 0:
                return 1
        log(f"summary: run (install + release build + window) {shown:.0f} s"
            + ("" if args.run_only else f"; test {time.monotonic() - t1:.0f} s"))
        status = 0
    finally:
        if run is not None and run.poll() is None:
            run.kill()
            run.wait()
        xvfb.terminate()
        xvfb.wait()
        if args.keep:
            log(f"kept {work}")
        else:
            subprocess.run(["rm", "-rf", "--one-file-system", str(work)])
    return status


if __name__ == "__main__":
    sys.exit(main())
