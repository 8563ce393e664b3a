"""End-to-end harness: a private X display, the test's HTTPS server, fake desktop launchers, and
the real lumeto-desktop started directly or through WebKitWebDriver.

Every test runs inside tests/e2e/sandbox (private network, hosts file and trust store, private
D-Bus session bus); see that script.
"""

import http.server
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from Xlib import X, Xatom, display as xdisplay, error as xerror, protocol

import webdriver

BUILD_DIR = os.environ.get("LUMETO_BUILD_DIR", "build/asan")
SOURCE_DIR = os.environ.get("LUMETO_SOURCE_DIR", ".")
SANDBOX_DIR = os.environ.get("LUMETO_SANDBOX_DIR")
APP = os.path.join(BUILD_DIR, "lumeto-desktop")
# Test-only build of the same app whose window shows the local origin.
LOCAL_VIEW = os.path.join(BUILD_DIR, "lumeto-local-view")
START_URL = "https://lumeto.es/dashboard/"
TITLE = "Lumeto Pro Desktop"
LAUNCHERS = ("xdg-open", "gio", "gnome-open", "kde-open6", "kde-open5", "kde-open")
# A build with its test hooks shortens the recovery's waits by this factor (tests/CMakeLists.txt
# sets it for such builds); the app's log still names the unscaled delays.
TIME_SCALE = float(os.environ.get("LUMETO_TEST_TIME_SCALE") or 1)

# GTK and the engine keep caches alive until exit; leak reports of the app are noise here.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0",
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
}


# Page script (the start of a <script>) that makes the bridge's scheme requests fail, so that
# the bridge answers over the message channel; it keeps the invoke key they carried in `key` and
# the page's own fetch in `realFetch`.
FAIL_SCHEME_REQUESTS = """
const realFetch = window.fetch.bind(window);
let key = null;
window.fetch = (url, init) => {
  if (String(url).startsWith('ipc:')) {
    key = key || new Headers(init.headers).get('Lumeto-Invoke-Key');
    return Promise.reject(new TypeError('blocked by the page'));
  }
  return realFetch(url, init);
};
"""


def wait_until(predicate, timeout=30.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except webdriver.WebDriverError:
            # The driver answers some queries with an error while a page is still loading.
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            # `what` may be a function: what to say is read when the wait fails.
            raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def parent_pid(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def children_of(pid):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and parent_pid(int(entry)) == pid:
            out.append(int(entry))
    return out


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children_of(p):
            out.append(c)
            todo.append(c)
    return out


def web_process_of(pid):
    """The first web process among the descendants of `pid`, or None."""
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return p
        except OSError:
            pass
    return None


def start_webdriver_service(env, log=None):
    """Starts WebKitWebDriver on a free port; (process, address) once it takes connections.
    `log`: a file for the standard error it shares with the app it starts."""
    port = free_port()
    driver = subprocess.Popen([shutil.which("WebKitWebDriver"), f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=log or subprocess.DEVNULL,
                              start_new_session=True)

    def connect():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    wait_until(connect, 20, what="WebKitWebDriver")
    return driver, f"http://127.0.0.1:{port}"


# ---- X display ----------------------------------------------------------------------------------

class Xvfb:
    """A private X server; `name` is its DISPLAY value."""

    def __init__(self, width=1920, height=1080):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.x = xdisplay.Display(self.name)

    def close(self):
        try:
            self.x.close()
        except Exception:
            pass
        self.proc.terminate()
        self.proc.wait(10)

    # Top-level client windows with a WM_NAME, as (window, title).
    def windows(self):
        try:
            return self._windows()
        except xerror.ConnectionClosedError:
            # A window torn down in the middle of the walk can cost the connection; the server
            # itself is still there, so connect again once.
            self.x = xdisplay.Display(self.name)
            return self._windows()

    def _windows(self):
        self.x.sync()
        out = []

        def walk(win):
            try:
                children = win.query_tree().children
            except Exception:
                return
            for child in children:
                try:
                    name = child.get_wm_name()
                    attrs = child.get_attributes()
                except Exception:
                    continue
                if name and attrs.map_state == X.IsViewable:
                    out.append((child, name))
                walk(child)

        walk(self.x.screen().root)
        return out

    def popups(self):
        """Shown override-redirect windows (menus, tooltips) as (x, y, width, height)."""
        self.x.sync()
        out = []
        for child in self.x.screen().root.query_tree().children:
            try:
                attrs = child.get_attributes()
                g = child.get_geometry()
            except Exception:
                continue
            # GTK parks helper windows off screen at negative positions.
            if attrs.override_redirect and attrs.map_state == X.IsViewable and g.x >= 0 <= g.y:
                out.append((g.x, g.y, g.width, g.height))
        return out

    def windows_titled(self, title):
        return [w for w, name in self.windows() if name == title]

    def window_pid(self, win):
        atom = self.x.intern_atom("_NET_WM_PID")
        prop = win.get_full_property(atom, Xatom.CARDINAL)
        return prop.value[0] if prop else None

    def geometry(self, win):
        g = win.get_geometry()
        return g.width, g.height

    def min_size(self, win):
        hints = win.get_wm_normal_hints()
        return hints.min_width, hints.min_height

    def icon(self, win):
        """(width, height, argb pixels) of the first _NET_WM_ICON image, or None."""
        prop = win.get_full_property(self.x.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        if not prop or len(prop.value) < 2:
            return None
        w, h = prop.value[0], prop.value[1]
        return w, h, list(prop.value[2:2 + w * h])

    def request_close(self, win):
        """What a window manager does when the user clicks the close button."""
        wm_protocols = self.x.intern_atom("WM_PROTOCOLS")
        wm_delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=win, client_type=wm_protocols,
                                             data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(event)
        self.x.flush()

    def press_keys(self, win, *names):
        """Focuses `win` and presses the named keys together (e.g. "Control_L", "R"; a number is
        a keysym), as a user would on the keyboard."""
        from Xlib import XK
        from Xlib.ext import xtest
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()
        codes = [self.x.keysym_to_keycode(XK.string_to_keysym(n) if isinstance(n, str) else n)
                 for n in names]
        if not all(codes):
            raise AssertionError(f"no key for {names} on this display")
        for c in codes:
            xtest.fake_input(self.x, X.KeyPress, c)
        for c in reversed(codes):
            xtest.fake_input(self.x, X.KeyRelease, c)
        self.x.sync()

    def click(self, win, x, y, button=1):
        """A real click (XTest) at window coordinates (x, y)."""
        from Xlib.ext import xtest
        pos = win.translate_coords(self.x.screen().root, 0, 0)
        xtest.fake_input(self.x, X.MotionNotify, x=-pos.x + x, y=-pos.y + y)
        xtest.fake_input(self.x, X.ButtonPress, button)
        xtest.fake_input(self.x, X.ButtonRelease, button)
        self.x.sync()

    def click_root(self, x, y, button=1):
        """A real click (XTest) at screen coordinates (x, y)."""
        from Xlib.ext import xtest
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.x, X.ButtonPress, button)
        xtest.fake_input(self.x, X.ButtonRelease, button)
        self.x.sync()

    def resize(self, win, width, height):
        win.configure(width=width, height=height)
        self.x.sync()

    def wm_state(self, win):
        """The names in the window's _NET_WM_STATE (what the window manager says it is)."""
        prop = win.get_full_property(self.x.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
        return {self.x.get_atom_name(a) for a in prop.value} if prop else set()

    def change_wm_state(self, win, add, *names):
        """Asks the window manager to add or remove _NET_WM_STATE names, as its own title-bar
        buttons would."""
        atoms = [self.x.intern_atom(n) for n in names] + [0, 0]
        event = protocol.event.ClientMessage(
            window=win, client_type=self.x.intern_atom("_NET_WM_STATE"),
            data=(32, [1 if add else 0, atoms[0], atoms[1], 1, 0]))
        self.x.screen().root.send_event(
            event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()


# ---- What the window shows, through the accessibility bus ----------------------------------------

class Accessible:
    """The app's accessible tree as assistive technology reads it. The app gets a session bus of
    its own (and so an accessibility bus of its own, which an earlier app's end cannot leave
    stuck); a reader process on that bus answers. Start the app with `env()` added to its
    environment, then set `pid`."""

    def __init__(self, test):
        import json
        self.json = json
        # The accessibility bus's socket goes in the runtime folder: one of the test's own.
        runtime = tempfile.mkdtemp(prefix="a11y-", dir=test.tmp)
        bus_env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=bus_env, start_new_session=True)
        test.addCleanup(lambda: (self.bus.kill(), self.bus.wait(10), self.bus.stdout.close()))
        self.address = self.bus.stdout.readline().strip()
        env = dict(bus_env, DBUS_SESSION_BUS_ADDRESS=self.address)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_reader.py")
        self.reader = subprocess.Popen(["/usr/bin/python3", reader], env=env, text=True,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=None, start_new_session=True)

        def stop():
            self.reader.kill()
            self.reader.wait(10)
            self.reader.stdin.close()
            self.reader.stdout.close()
        test.addCleanup(stop)
        if self._answer() != "ready":
            raise RuntimeError("the accessibility reader did not start")
        self.pid = None

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "accessibility": True}

    def _answer(self):
        line = self.reader.stdout.readline()
        if not line:
            raise RuntimeError("the accessibility reader ended")
        return self.json.loads(line)

    def _ask(self, *words):
        self.reader.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.reader.stdin.flush()
        return self._answer()

    def names(self):
        return self._ask("names", self.pid)

    def center(self, name):
        """Screen coordinates of the middle of the node named `name`, or None."""
        found = self._ask("center", self.pid, name)
        return tuple(found) if found else None


# ---- HTTPS server for the service's domains ------------------------------------------------------

class Site:
    """Serves pages for every in-app host on https://<host>/ (port 443) from a path table."""

    def __init__(self):
        self.pages = {}
        self.requests = []
        self.connections = set()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                site.connections.add(self.connection)

            def finish(self):
                site.connections.discard(self.connection)
                super().finish()

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body_in = self.rfile.read(length) if length else b""
                site.requests.append((self.command, self.headers.get("Host"), self.path, body_in,
                                      self.headers))
                path = self.path.split("?")[0]
                status, headers, body = site.pages.get(path, site.pages.get("*", (
                    404, {"Content-Type": "text/plain"}, b"not found")))
                if callable(body):
                    # A body the test writes itself, as slowly as it likes; without a
                    # Content-Length in `headers` the connection's end ends it.
                    self.send_response(status)
                    for k, v in headers.items():
                        self.send_header(k, v)
                    # The connection ends with the body: one shorter than its length is cut.
                    self.send_header("Connection", "close")
                    self.close_connection = True
                    self.end_headers()
                    try:
                        body(self.wfile)
                    except OSError:
                        pass
                    return
                if isinstance(body, str):
                    body = body.encode()
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = do_POST = do_HEAD = _serve

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
        self.server.daemon_threads = True
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(SANDBOX_DIR, "server.pem"),
                            os.path.join(SANDBOX_DIR, "server.key"))
        # Each connection's handshake happens in its own thread, on its first read: done in
        # accept(), one client that connects and stalls (a navigation the engine cancels) held
        # up every later request of the test.
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True,
                                             do_handshake_on_connect=False)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def page(self, path, html, status=200, headers=None):
        h = {"Content-Type": "text/html; charset=utf-8"}
        h.update(headers or {})
        self.pages[path] = (status, h, html)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        # Kept-alive connections end too: a closed site answers nothing, as a server that is down.
        for conn in list(self.connections):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


# ---- Fake desktop launchers --------------------------------------------------------------------

class Launchers:
    """A directory first on PATH with fake launchers that record their arguments."""

    def __init__(self, root):
        self.dir = os.path.join(root, "bin")
        self.log = os.path.join(root, "launched.log")
        os.makedirs(self.dir, exist_ok=True)
        open(self.log, "w").close()

    def install(self, name, exit_status=0, keep_running=False, wait_for=None):
        # One write per call, so a reader never sees half a line.
        body = f'#!/bin/sh\nline="{name}"\nfor a in "$@"; do line="$line $a"; done\n'
        body += f'printf "%s\\n" "$line" >> "{self.log}"\n'
        if keep_running:
            body += "sleep 5\n"
        if wait_for:
            # Runs until the test creates `wait_for`, then notes its end.
            body += f'while [ ! -e "{wait_for}" ]; do sleep 0.05; done\n'
            body += f'touch "{self.log}.{name}.done"\n'
        body += f"exit {exit_status}\n"
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(body)
        os.chmod(path, 0o755)

    def finished(self, name):
        """Whether a launcher installed with `wait_for` has ended."""
        return os.path.exists(f"{self.log}.{name}.done")

    def calls(self):
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def wait_calls(self, count, timeout=20):
        return wait_until(lambda: len(self.calls()) >= count and self.calls(), timeout,
                          what=f"{count} launcher call(s)")


# ---- The application ------------------------------------------------------------------------------

def minimal_path(launcher_dir=None):
    """PATH without any real desktop launcher: system directories, the fakes first."""
    parts = ([launcher_dir] if launcher_dir else []) + ["/usr/local/sbin", "/usr/local/bin",
                                                        "/usr/sbin", "/usr/bin", "/sbin", "/bin"]
    return ":".join(parts)


class E2ETestCase(unittest.TestCase):
    """Per test: a fresh HOME and XDG_DATA_HOME, fake launchers, one display and one HTTPS site."""

    display = None
    site = None

    @classmethod
    def setUpClass(cls):
        if not SANDBOX_DIR:
            raise unittest.SkipTest("run through tests/e2e/sandbox")
        cls.display = Xvfb()
        cls.site = Site()

    @classmethod
    def tearDownClass(cls):
        if cls.site:
            cls.site.close()
        if cls.display:
            cls.display.close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lumeto-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        self.data_home = os.path.join(self.tmp, "data")
        os.makedirs(self.home)
        self.launchers = Launchers(self.tmp)
        self.procs = []
        self.site.pages.clear()
        self.site.requests.clear()
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title><h1>Panel</h1>")
        self.addCleanup(self._kill_all)

    def env(self, **extra):
        env = {
            "DISPLAY": self.display.name,
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_RUNTIME_DIR": self.tmp,
            "PATH": minimal_path(self.launchers.dir),
            "DBUS_SESSION_BUS_ADDRESS": os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        if extra.pop("accessibility", False):
            # Read through the accessibility bus (started on the test's own session bus).
            del env["NO_AT_BRIDGE"]
        else:
            # The engine's processes look for the accessibility bus whatever GTK does; on a busy
            # machine starting it (and its registry) on the shared bus can hold a page's load for
            # minutes. A bus address that answers nothing makes them give up at once.
            env["AT_SPI_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.tmp, "no-a11y-bus")
        if "LUMETO_TEST_TIME_SCALE" in os.environ:
            env["LUMETO_TEST_TIME_SCALE"] = os.environ["LUMETO_TEST_TIME_SCALE"]
        env.update(SANITIZER_ENV)
        env.update({k: v for k, v in extra.items() if v is not None})
        for k in [k for k, v in extra.items() if v is None]:
            env.pop(k, None)
        return env

    def start_app(self, *args, **env):
        proc = subprocess.Popen([APP, *args], env=self.env(**env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.procs.append(proc)
        return proc

    def start_logged(self, *args, **env):
        """The app with our debug log on. Its standard error is kept in self.log as it comes, so
        a test can order itself on our own lines."""
        proc = self.start_app(*args, G_MESSAGES_DEBUG="lumeto", **env)
        self.log = []
        threading.Thread(target=lambda: [self.log.append(line) for line in proc.stderr],
                         daemon=True).start()
        return proc

    def ours(self, text):
        """Our own debug lines so far that contain `text`."""
        return [line for line in list(self.log) if "lumeto-DEBUG" in line and text in line]

    def wait_window(self, proc, timeout=60):
        def find():
            if proc.poll() is not None:
                raise AssertionError(f"app exited early with {proc.returncode}: "
                                     f"{proc.stderr.read()}")
            for w in self.display.windows_titled(TITLE):
                if self.display.window_pid(w) == proc.pid:
                    return w
            return None
        return wait_until(find, timeout, what="the main window")

    def start_window_manager(self):
        """Openbox on the test's display, until the test ends; returns once it manages it."""
        x = self.display.x
        check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        # A window manager of an earlier test on this display may have left its mark.
        x.screen().root.delete_property(check)
        x.sync()
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
        self.addCleanup(lambda: (wm.terminate(), wm.wait(10)))
        wait_until(lambda: x.screen().root.get_full_property(check, 0) is not None, 30,
                   what="the window manager")
        return wm

    def wait_exit(self, proc, timeout=30):
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            log = getattr(self, "log", None)
            raise AssertionError("app did not exit" +
                                 (f"; our log: {self.ours('')[-12:]}" if log else "")) from None
        return proc.returncode

    def webdriver(self, binary=APP, **env):
        """A WebDriver session whose browser is the real lumeto-desktop (or `binary`); what the
        app writes to standard error is in driver_log()."""
        self.driver_log_path = os.path.join(self.tmp, "driver.log")
        with open(self.driver_log_path, "ab") as log:
            driver, address = start_webdriver_service(
                self.env(LUMETO_WEBVIEW_AUTOMATION="true", **env), log)
        self.procs.append(driver)
        session = webdriver.Session(address, os.path.abspath(binary))
        session.driver_pid = driver.pid
        self.addCleanup(session.quit)
        return session

    def driver_log(self):
        with open(self.driver_log_path, errors="replace") as f:
            return f.read()

    def _kill_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait(10)
            for stream in (p.stdout, p.stderr):
                if stream:
                    stream.close()
