"""Closing the window asks the page first; a page's own window.close() never takes the view
away; the context menu offers nothing that needs a second window. Driven with real input (XTest)
and window-manager close requests, without WebDriver, whose session end closes the window."""

import os
import signal
import struct
import zlib

from Xlib import X
from Xlib.ext import xtest

from harness import E2ETestCase, wait_until, web_process_of

SHOWN = "leave-page confirmation shown for the close request"
ANSWERED = "leave-page confirmation answered"
IGNORED = "the page asked to close its view; ignored"

# An invoice half typed: once the user has typed, leaving asks first. The key "q" makes the page
# drop the text and close its window on its own, which must not pass for the user's request.
INVOICE = """<!doctype html><title>Panel</title>
<input id="f" style="position:absolute;left:20px;top:20px;width:300px;height:40px">
<script>
f.addEventListener("focus", () => fetch("/focused"), {once: true});
f.addEventListener("input", () => fetch("/typed"));
addEventListener("beforeunload", e => {
  if (!f.value) return;
  e.preventDefault();
  e.returnValue = "";
});
addEventListener("keydown", e => {
  if (e.key != "q") return;
  e.preventDefault();
  f.value = "";  // or closing would ask first
  window.close();
});
onload = () => fetch("/ready");
</script>"""


def png(width, height):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\0" + b"\x20\x80\xe0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class CloseCase(E2ETestCase):
    def start(self):
        proc = self.start_logged()
        return proc, self.wait_window(proc)

    def lines(self, text):
        return len(self.ours(text))

    def resume(self, pid):
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass

    def requests(self, path):
        return sum(1 for r in self.site.requests if r[2] == path)

    def pointer(self, win, x, y, button=None):
        """Moves the pointer to (x, y) in the window and clicks `button`, as a hand would."""
        d = self.display.x
        pos = win.translate_coords(d.screen().root, 0, 0)
        xtest.fake_input(d, X.MotionNotify, x=-pos.x + x, y=-pos.y + y)
        if button:
            xtest.fake_input(d, X.ButtonPress, button)
            xtest.fake_input(d, X.ButtonRelease, button)
        d.sync()

    def type_into_the_invoice(self, win):
        # The engine asks only on a page the user has used: click into the field and type. Input
        # that comes before the first frame is shown can be dropped, so each step is repeated
        # until the page reports it.
        wait_until(lambda: self.requests("/focused") or self.pointer(win, 100, 40, button=1), 30,
                   interval=1, what="the field to take the focus")
        wait_until(lambda: self.requests("/typed") or self.display.press_keys(win, "a"), 30,
                   interval=1, what="the typed text")


class CloseTest(CloseCase):
    def test_close_without_a_leave_page_handler_ends_at_once(self):
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title>"
                       "<body onload=\"fetch('/ready')\">")
        proc, win = self.start()
        wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(self.lines(SHOWN), 0)

    def test_close_with_a_leave_page_handler_asks_and_cancel_keeps_the_window(self):
        self.site.page("/dashboard/", INVOICE)
        proc, win = self.start()
        wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
        self.type_into_the_invoice(win)

        self.display.request_close(win)
        wait_until(lambda: self.lines(SHOWN) == 1, 30, what="the leave-page confirmation")
        self.display.press_keys(win, "Escape")
        wait_until(lambda: self.lines(ANSWERED) == 1, 30, what="the answer 'stay'")
        # The page's own close right after it is not the user's. (The key is repeated: the
        # keyboard focus comes back to the page only after the question has gone.)
        wait_until(lambda: self.lines(IGNORED) or self.display.press_keys(win, "q"), 30,
                   interval=1, what="the page's window.close()")
        self.assertIsNone(proc.poll())
        # Typed again, asking again shows the question again: the window and the same page are
        # still there.
        typed = self.requests("/typed")
        wait_until(lambda: self.requests("/typed") > typed or self.display.press_keys(win, "a"),
                   30, interval=1, what="the text typed again")
        self.display.request_close(win)
        wait_until(lambda: self.lines(SHOWN) == 2, 30, what="the second confirmation")
        self.assertIsNone(proc.poll())
        self.assertEqual(self.requests("/dashboard/"), 1)

        self.display.press_keys(win, "Return")
        wait_until(lambda: self.lines(ANSWERED) == 2, 30, what="the answer 'leave'")
        self.assertEqual(self.wait_exit(proc), 0)

    def test_sigterm_ends_with_0_without_asking(self):
        self.site.page("/dashboard/", INVOICE)
        for question_on_screen in (False, True):
            with self.subTest(question_on_screen=question_on_screen):
                self.site.requests.clear()
                proc, win = self.start()
                wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
                self.type_into_the_invoice(win)
                if question_on_screen:
                    self.display.request_close(win)
                    wait_until(lambda: self.lines(SHOWN) == 1, 30, what="the confirmation")
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(self.wait_exit(proc), 0)
                self.assertEqual(self.lines(SHOWN), int(question_on_screen))

    def test_sigterm_ends_with_0_with_the_print_dialog_open(self):
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title><p>Factura</p>"
                       "<body onload=\"fetch('/ready')\">")
        proc, win = self.start()
        wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
        self.display.press_keys(win, "Control_L", "p")

        def dialog():
            return [w for w, name in self.display.windows()
                    if name != "Lumeto Pro Desktop" and self.display.window_pid(w) == proc.pid]
        wait_until(dialog, 60, what="the print dialog")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(proc), 0)
        # The dialog was ended by the stop, not left to the user.
        self.assertEqual(self.lines("print dialog closed: cancelled"), 1)

    def test_staying_holds_when_the_pages_process_answers_late(self):
        # The engine closes the page itself when the page's process has not confirmed the
        # answer soon after it (50 ms): on a busy machine staying became leaving. The process
        # is stopped while the question is on screen, so its confirmation cannot come in time.
        self.site.page("/dashboard/", INVOICE)
        proc, win = self.start()
        wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
        self.type_into_the_invoice(win)
        self.display.press_keys(win, "Control_L", "w")
        wait_until(lambda: self.lines(SHOWN) == 1, 30, what="the leave-page question")
        web = web_process_of(proc.pid)
        os.kill(web, signal.SIGSTOP)
        self.addCleanup(self.resume, web)
        self.display.press_keys(win, "Escape")
        # The engine's own close arrives and is not the user's.
        wait_until(lambda: self.lines(IGNORED) == 1, 30, what="the engine's close, ignored")
        self.resume(web)
        self.assertIsNone(proc.poll())
        # The page still has the typing: the next close asks again.
        wait_until(lambda: self.lines(SHOWN) == 2 or self.display.press_keys(win, "Control_L", "w"),
                   30, interval=1, what="the second question")
        self.display.press_keys(win, "Return")
        self.assertEqual(self.wait_exit(proc), 0)

    def test_ctrl_w_and_ctrl_q_close_through_the_same_question(self):
        for keys in (("Control_L", "w"), ("Control_L", "q")):
            with self.subTest(keys=keys):
                self.site.page("/dashboard/", INVOICE)
                self.site.requests.clear()
                proc, win = self.start()
                wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
                self.type_into_the_invoice(win)
                self.display.press_keys(win, *keys)
                wait_until(lambda: self.lines(SHOWN) == 1, 30, what="the leave-page question")
                self.display.press_keys(win, "Escape")
                wait_until(lambda: self.lines(ANSWERED) == 1, 30, what="the answer 'stay'")
                self.assertIsNone(proc.poll())
                # Asked again, leaving ends the app.
                wait_until(lambda: self.lines(SHOWN) == 2 or self.display.press_keys(win, *keys),
                           30, interval=1,
                           what=lambda: f"the second question (exit status {proc.poll()}); "
                                        f"our log: {self.ours('')[-12:]}")
                self.display.press_keys(win, "Return")
                self.assertEqual(self.wait_exit(proc), 0)
        # Without unsaved typing, at once; Ctrl+Q even over a page that cancels every key.
        for keys, page in ((("Control_L", "w"), "<body onload=\"fetch('/ready')\">"),
                           (("Control_L", "q"), "<body onload=\"fetch('/ready')\"><script>"
                            "addEventListener('keydown', e => e.preventDefault())</script>")):
            with self.subTest(keys=keys, question=False):
                self.site.page("/dashboard/", "<!doctype html><title>Panel</title>" + page)
                self.site.requests.clear()
                proc, win = self.start()
                wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
                wait_until(lambda: proc.poll() is not None or self.display.press_keys(win, *keys),
                           30, interval=1, what="the app to end")
                self.assertEqual(self.wait_exit(proc), 0)
                self.assertEqual(self.lines(SHOWN), 0)

    def test_page_close_keeps_the_view_and_f5_reloads(self):
        # Every load reports itself, then asks to close the window.
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title><h1>Panel</h1>"
                       "<body onload=\"fetch('/shown').then(() => window.close())\">")
        proc, win = self.start()
        wait_until(lambda: self.lines(IGNORED) == 1, 60, what="the page's window.close()")
        self.assertEqual(self.requests("/shown"), 1)
        self.display.press_keys(win, "F5")
        wait_until(lambda: self.requests("/shown") == 2, 30, what="the dashboard again on F5")
        wait_until(lambda: self.lines(IGNORED) == 2, 30, what="the second window.close()")
        self.assertEqual(self.requests("/dashboard/"), 2)
        self.assertIsNone(proc.poll())
        # The window still closes for the user.
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)

    def test_context_menu_has_no_new_window_entries(self):
        self.site.page("/pic.png", png(80, 80), headers={"Content-Type": "image/png"})
        self.site.page("/dashboard/", """<!doctype html><title>Panel</title>
<a href="/facturas/" style="position:absolute;left:20px;top:20px;width:300px;height:40px;
display:block">Facturas</a>
<img src="/pic.png" style="position:absolute;left:20px;top:120px;width:80px;height:80px">
<script>onload = () => fetch("/ready")</script>""")
        proc, win = self.start()
        wait_until(lambda: self.requests("/ready") == 1, 60, what="the dashboard")
        rows = [
            # (where, an entry that stays, the entries that go)
            ((60, 40), "copy-link-to-clipboard", ["open-link-in-new-window"]),
            ((60, 160), "copy-image-to-clipboard", ["open-image-in-new-window"]),
        ]
        for n, (where, kept, gone) in enumerate(rows, start=1):
            with self.subTest(kept=kept):
                self.pointer(win, *where, button=3)
                line = wait_until(lambda: [l for l in self.log if "context menu:" in l][n - 1:],
                                  30, what="the context menu")[0]
                entries = line.split("context menu:", 1)[1].split()
                self.assertIn(kept, entries)
                for entry in gone:
                    self.assertNotIn(entry, entries)
                self.assertFalse([e for e in entries if "new-window" in e], entries)
                self.assertNotIn("inspect-element", entries)
                wait_until(lambda: self.display.popups(), 30, what="the menu on screen")
                self.display.press_keys(win, "Escape")
                wait_until(lambda: not self.display.popups(), 30, what="the menu to close")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)


# The main window's page for the child-window cases: one large target="_blank" link to the invoice.
OPENER = """<!doctype html><title>Panel</title><body style="margin:0">
<a target=_blank href="/factura"
   style="position:fixed;left:0;top:0;width:400px;height:300px;background:#cde">factura</a>
<script>requestAnimationFrame(() => requestAnimationFrame(() => fetch('/opener-ready')))</script>"""
CHILD_TITLE = "lumeto.es - Lumeto Pro Desktop"
CHILD_CLOSED = "the page closed its child window"
KEPT = "a page kept its window; the app stays open"


class ChildWindowCloseTest(CloseCase):
    """The same close question in a child window (Ctrl+W or its close button asks), where a
    page's own window.close() does close: a pop-up that is done goes. Closing the main window
    asks every child's page first."""

    def open_child(self):
        self.site.page("/dashboard/", OPENER)
        self.site.page("/factura", INVOICE)
        proc, win = self.start()
        wait_until(lambda: self.requests("/opener-ready") == 1, 60, what="the opener page")
        self.pointer(win, 200, 150, button=1)
        child = wait_until(lambda: self.display.windows_titled(CHILD_TITLE), 60,
                           what="the child window")[0]
        wait_until(lambda: self.requests("/ready") == 1, 60, what="the invoice")
        self.type_into_the_invoice(child)
        return proc, win, child

    def test_ctrl_w_asks_and_the_pages_own_close_closes_the_child(self):
        proc, win, child = self.open_child()
        self.display.press_keys(child, "Control_L", "w")
        wait_until(lambda: self.lines(SHOWN) == 1, 30, what="the leave-page confirmation")
        self.display.press_keys(child, "Escape")
        wait_until(lambda: self.lines(ANSWERED) == 1, 30, what="the answer 'stay'")
        self.assertEqual(self.display.windows_titled(CHILD_TITLE), [child])
        # The window manager's close button asks the same way; "leave" closes the child only.
        self.display.request_close(child)
        wait_until(lambda: self.lines(SHOWN) == 2, 30, what="the second confirmation")
        self.display.press_keys(child, "Return")
        wait_until(lambda: not self.display.windows_titled(CHILD_TITLE), 30,
                   what="the child to close")
        self.assertIsNone(proc.poll())
        # A new child's own window.close() (the key "q") closes it at once.
        self.pointer(win, 200, 150, button=1)
        child = wait_until(lambda: self.display.windows_titled(CHILD_TITLE), 60,
                           what="the second child window")[0]
        wait_until(lambda: self.requests("/ready") == 2, 60, what="the second invoice")
        wait_until(lambda: self.lines(CHILD_CLOSED) or self.display.press_keys(child, "q"), 30,
                   interval=1, what="the page's window.close()")
        wait_until(lambda: not self.display.windows_titled(CHILD_TITLE), 30,
                   what="the child to go")
        self.assertIsNone(proc.poll())
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)

    def test_closing_the_main_window_asks_the_childs_page_first(self):
        proc, win, child = self.open_child()
        self.display.request_close(win)
        wait_until(lambda: self.lines(SHOWN) == 1, 30, what="the child's confirmation")
        self.display.press_keys(child, "Escape")
        wait_until(lambda: self.lines(KEPT) == 1, 30, what="the child to keep the app")
        self.assertIsNone(proc.poll())
        self.assertEqual(self.display.windows_titled(CHILD_TITLE), [child])
        self.display.request_close(win)
        wait_until(lambda: self.lines(SHOWN) == 2, 30, what="the second confirmation")
        self.display.press_keys(child, "Return")
        # The child goes, then the main window, whose page asks nothing.
        self.assertEqual(self.wait_exit(proc), 0)

    def test_sigterm_ends_with_0_without_asking(self):
        proc, win, child = self.open_child()
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(proc), 0)
        self.assertEqual(self.lines(SHOWN), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
