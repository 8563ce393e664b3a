"""Downloads, as a user meets them: the real binary, real clicks (XTest) on the page and on the
downloads bar, and what the bar says read through the accessibility bus. The download folder is
the one the test's user-dirs.dirs names; no file of the user's is ever replaced, a folder that
cannot take the file says so and keeps no partial file, and closing the window while a download
runs asks first."""

import os
import re
import signal
import subprocess
import threading

from harness import Accessible, E2ETestCase, wait_until

PAGE = """<!doctype html><title>Panel</title><body style="margin:0">
<a id=get href="/files/{path}"
   style="position:fixed;left:0;top:0;width:300px;height:200px;background:#cde">Descargar</a>
<script>fetch('/ready');</script>"""
GET = (150, 100)

PDF = b"%PDF-1.4 factura de prueba\n" * 40
BIG = 2 * 1024 * 1024


def attachment(name):
    return {"Content-Type": "application/octet-stream",
            "Content-Disposition": f'attachment; filename="{name}"'}


class DownloadsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.home, "Descargas")
        config = os.path.join(self.tmp, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Descargas"\n')
        # Released by the test (or at its end) to let a slow download finish.
        self.release = threading.Event()
        self.addCleanup(self.release.set)

    def serve(self, path, body, headers):
        self.site.pages[path] = (200, headers, body)

    def slow_body(self, first, total):
        """A body that sends `first` bytes, then waits for self.release before the rest."""
        def write(out):
            out.write(b"a" * first)
            out.flush()
            self.release.wait(120)
            out.write(b"b" * (total - first))
        return write

    def start(self, file_path):
        self.site.page("/dashboard/", PAGE.format(path=file_path))
        a11y = Accessible(self)
        proc = self.start_logged(**a11y.env())
        a11y.pid = proc.pid
        win = self.wait_window(proc)
        wait_until(lambda: any(r[2] == "/ready" for r in self.site.requests), 60,
                   what="the page")
        return proc, win, a11y

    def click_link(self, win):
        self.display.click(win, *GET)

    def wait_name(self, a11y, pattern, what=None):
        """The first accessible name of the app that matches `pattern` (a regular expression)."""
        rx = re.compile(pattern)
        seen = []

        def match():
            seen[:] = a11y.names()
            return next((n for n in seen if rx.fullmatch(n)), None)
        try:
            return wait_until(match, 60, what=what or f"an accessible name like {pattern!r}")
        except AssertionError as e:
            raise AssertionError(f"{e}; the window shows {seen}; log {[l for l in self.log if 'lumeto-DEBUG' not in l][-8:]}") from None

    def press(self, a11y, name):
        """A real click on the widget that assistive technology names `name`."""
        self.display.click_root(*wait_until(lambda: a11y.center(name), 30,
                                            what=f"the widget {name!r}"))

    def files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def test_the_same_name_twice_keeps_both_files_and_the_users_own(self):
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "factura.pdf"), "wb") as f:
            f.write(b"OLD")
        self.serve("/files/factura.pdf", PDF, attachment("factura.pdf"))
        proc, win, a11y = self.start("factura.pdf")
        for n in (1, 2):
            self.click_link(win)
            name = f"factura ({n}).pdf"
            wait_until(lambda: name in self.files() and self.read(name) == PDF, 60, what=name)
            self.wait_name(a11y, re.escape(name) + r": Completada: 1,1 kB")
        self.assertEqual(self.read("factura.pdf"), b"OLD")
        self.assertEqual(self.files(), ["factura (1).pdf", "factura (2).pdf", "factura.pdf"])
        # Nothing downloaded is executable.
        for name in self.files():
            self.assertFalse(os.stat(os.path.join(self.folder, name)).st_mode & 0o111, name)
        # The user's own click opens the file through the desktop's handler.
        self.launchers.install("xdg-open")
        self.press(a11y, "Abrir factura (2).pdf")
        calls = self.launchers.wait_calls(1)
        self.assertEqual(calls, ["xdg-open " + os.path.join(self.folder, "factura (2).pdf")])

    def test_a_missing_folder_is_made_and_the_name_kept_as_sent(self):
        headers = {"Content-Type": "application/pdf",
                   "Content-Disposition": "attachment; filename=\"f.pdf\"; "
                                          "filename*=UTF-8''Factura%20a%C3%B1o%202026%20%E2%82%AC.pdf"}
        self.serve("/files/f.pdf", PDF, headers)
        proc, win, a11y = self.start("f.pdf")
        self.assertFalse(os.path.exists(self.folder))
        self.click_link(win)
        name = "Factura año 2026 €.pdf"
        wait_until(lambda: name in self.files() and self.read(name) == PDF, 60, what=name)
        self.wait_name(a11y, re.escape(name) + r": Completada: .*")
        self.assertEqual(self.files(), [name])

    def test_files_no_click_asked_for_or_the_engine_cannot_show_are_saved_and_shown(self):
        # A bare octet stream (no file name) would be dropped by the engine without a word; the
        # page also makes a file itself, without any input.
        self.serve("/files/export", b"1;2;3\n", {"Content-Type": "application/octet-stream"})
        self.site.page("/dashboard/", PAGE.format(path="export") + """<script>
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['hecho por la p\u00e1gina'], {type: 'text/plain'}));
a.download = 'nota.txt';
document.body.append(a);
a.click();
</script>""")
        a11y = Accessible(self)
        proc = self.start_logged(**a11y.env())
        a11y.pid = proc.pid
        win = self.wait_window(proc)
        self.wait_name(a11y, r"nota\.txt: Completada: .*")
        self.assertEqual(self.read("nota.txt"), "hecho por la página".encode())
        self.click_link(win)
        self.wait_name(a11y, r"export: Completada: 6 bytes")
        self.assertEqual(self.read("export"), b"1;2;3\n")

    def test_a_page_cannot_run_more_than_five_downloads_at_once(self):
        for n in range(6):
            self.serve(f"/files/s{n}.bin", self.slow_body(1000, 2000),
                       {**attachment(f"s{n}.bin"), "Content-Length": "2000"})
        # Without any input, each in a frame of its own (a navigation of the page would cancel the
        # one before it while it is still a navigation): one of the six finds five running.
        self.site.page("/dashboard/", PAGE.format(path="none") + """<script>
for (let n = 0; n < 6; n++) setTimeout(() => {
  const f = document.createElement('iframe');
  f.src = '/files/s' + n + '.bin';
  document.body.append(f);
}, 300 * n);
</script>""")
        a11y = Accessible(self)
        proc = self.start_logged(**a11y.env())
        a11y.pid = proc.pid
        self.wait_window(proc)
        refused = self.wait_name(a11y, r"s\d\.bin: Error: hay demasiadas descargas a la vez")
        self.release.set()
        names = [f"s{n}.bin" for n in range(6) if not refused.startswith(f"s{n}.bin")]
        wait_until(lambda: self.files() == names, 60, what=f"the five downloads: {self.files()}")
        self.assertTrue(all(self.read(n) == b"a" * 1000 + b"b" * 1000 for n in names))

    def mount(self, options):
        os.makedirs(self.folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", self.folder], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.folder], check=False)

    def test_a_download_that_cannot_be_saved_says_why_and_keeps_nothing(self):
        big_known = lambda: (b"x" * BIG, attachment("informe.csv"))
        big_streamed = lambda: (lambda out: out.write(b"x" * BIG),
                                {"Content-Type": "application/octet-stream",
                                 "Content-Disposition": 'attachment; filename="informe.csv"'})
        cut = lambda: (lambda out: out.write(b"x" * 100000),
                       {**attachment("informe.csv"), "Content-Length": str(BIG)})
        cases = [
            ("network cut", None, cut, "se ha cortado la conexi\u00f3n"),
            ("read-only", "ro", big_known, "no se puede escribir en la carpeta de descargas"),
            ("full, length known", "size=256k", big_known, "no queda espacio en el disco"),
            ("full, length unknown", "size=256k", big_streamed, "no queda espacio en el disco"),
        ]
        for what, options, body, reason in cases:
            with self.subTest(what):
                self.setUp_case()
                if options:
                    self.mount(options)
                data, headers = body()
                self.serve("/files/informe.csv", data, headers)
                proc, win, a11y = self.start("informe.csv")
                self.click_link(win)
                self.wait_name(a11y, r"informe\.csv: Error: " + re.escape(reason))
                wait_until(lambda: self.files() == [], 30, what=f"no file left: {self.files()}")
                os.kill(proc.pid, signal.SIGTERM)
                self.assertEqual(self.wait_exit(proc), 0)
                if options:
                    subprocess.run(["umount", "-l", self.folder], check=False)

    def setUp_case(self):
        """Between the subtests of one test: the last one's app is gone, and a new data folder."""
        self._kill_all()
        self.site.requests.clear()
        self.data_home = os.path.join(self.tmp, f"data{len(self.procs)}")

    def start_slow(self, name="lento.bin"):
        self.serve(f"/files/{name}", self.slow_body(256 * 1024, BIG),
                   {**attachment(name), "Content-Length": str(BIG)})
        proc, win, a11y = self.start(name)
        self.click_link(win)
        self.wait_name(a11y, r"Descargando: 262 kB de 2,1 MB", "the progress")
        self.assertIn(f"Progreso de {name}", a11y.names())
        return proc, win, a11y

    def test_a_slow_download_shows_its_progress_and_can_be_cancelled(self):
        proc, win, a11y = self.start_slow()
        self.press(a11y, "Cancelar la descarga de lento.bin")
        self.wait_name(a11y, r"lento\.bin: Cancelada")
        wait_until(lambda: self.files() == [], 30, what="the partial file's removal")

    def test_closing_while_a_download_runs_asks_and_keeping_it_finishes_the_file(self):
        proc, win, a11y = self.start_slow()
        self.display.request_close(win)
        self.wait_name(a11y, "\u00bfCancelar las descargas en curso\\?", "the question")
        self.press(a11y, "Seguir descargando")
        wait_until(lambda: "Seguir descargando" not in a11y.names(), 30, what="the answer")
        self.release.set()
        self.wait_name(a11y, r"lento\.bin: Completada: 2,1 MB")
        self.assertEqual(self.read("lento.bin"), b"a" * (256 * 1024) + b"b" * (BIG - 256 * 1024))
        self.assertIsNone(proc.poll())
        # Nothing runs any more: the window closes without a question.
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(self.files(), ["lento.bin"])

    def test_ending_during_a_download_removes_the_partial_file(self):
        for how in ("the user's confirmed close", "SIGTERM"):
            with self.subTest(how):
                self.setUp_case()
                proc, win, a11y = self.start_slow()
                self.assertTrue(self.files())  # the partial file is there
                if how == "SIGTERM":
                    os.kill(proc.pid, signal.SIGTERM)
                else:
                    self.display.request_close(win)
                    self.press(a11y, "Cerrar y cancelar las descargas")
                self.assertEqual(self.wait_exit(proc), 0)
                self.assertEqual(self.files(), [])
