"""Nothing of ours intercepts link clicks any more: the page's own click listener sees every click
on a link meant for a new window undisturbed (not prevented, no bridge request), and the engine's
new-window and navigation requests, with the click as the user's input, decide where it goes.
Real input (XTest) on the real binary, without WebDriver."""

import urllib.parse

from Xlib import X, XK
from Xlib.ext import xtest

from harness import E2ETestCase, wait_until

STYLE = "position:fixed;display:block;width:200px;height:100px;background:#cde;top:0;left:{}px"

# The page reports every click as its own (later) listener sees it, and every bridge request.
PAGE = f"""<!doctype html><title>Panel</title><body style="margin:0">
<a id=blank target=_blank href="https://outside.test/nueva" style="{STYLE.format(0)}">n</a>
<a id=ctrl href="https://outside.test/ctrl" style="{STYLE.format(220)}">c</a>
<a id=shift href="https://outside.test/shift" style="{STYLE.format(440)}">s</a>
<a id=out href="https://outside.test/ruta" style="{STYLE.format(660)}">f</a>
<script>
addEventListener('click', (e) => {{
  const a = e.target.closest && e.target.closest('a');
  fetch('/click?' + new URLSearchParams({{id: a ? a.id : '', prevented: e.defaultPrevented,
                                         ctrl: e.ctrlKey, shift: e.shiftKey}}));
}});
const realFetch = window.fetch.bind(window);
window.fetch = (url, init) => {{
  if (String(url).startsWith('ipc:')) realFetch('/ipc?' + new URLSearchParams({{url}}));
  return realFetch(url, init);
}};
fetch('/ready');
</script>"""
BLANK, CTRL, SHIFT, OUT = (100, 50), (320, 50), (540, 50), (760, 50)


class LinkInterceptionTest(E2ETestCase):
    def reports(self, path):
        return [dict(urllib.parse.parse_qsl(r[2].partition("?")[2])) for r in self.site.requests
                if r[2].split("?")[0] == path]

    def click(self, win, where, modifier=None):
        d = self.display.x
        code = d.keysym_to_keycode(XK.string_to_keysym(modifier)) if modifier else None
        if code:
            xtest.fake_input(d, X.KeyPress, code)
        self.display.click(win, *where)
        if code:
            xtest.fake_input(d, X.KeyRelease, code)
        d.sync()

    def test_clicks_meant_for_a_new_window_reach_the_page_and_the_engine_untouched(self):
        self.site.page("/dashboard/", PAGE)
        self.launchers.install("xdg-open")
        proc = self.start_app()
        win = self.wait_window(proc)
        wait_until(lambda: self.reports("/ready"), 60, what="the page")
        rows = [("blank", BLANK, None, "https://outside.test/nueva"),
                ("ctrl", CTRL, "Control_L", "https://outside.test/ctrl"),
                ("shift", SHIFT, "Shift_L", "https://outside.test/shift"),
                ("out", OUT, None, "https://outside.test/ruta")]
        for n, (ident, where, modifier, address) in enumerate(rows, start=1):
            with self.subTest(ident):
                self.click(win, where, modifier)
                click = wait_until(lambda: self.reports("/click")[n - 1:], 30,
                                   what=f"the page's click {n}")[0]
                self.assertEqual((click["id"], click["prevented"]), (ident, "false"))
                self.assertEqual(click["ctrl"], str(modifier == "Control_L").lower())
                self.assertEqual(click["shift"], str(modifier == "Shift_L").lower())
                # The click itself is the credit: one address to the desktop, once.
                self.assertEqual(self.launchers.wait_calls(n)[n - 1:], [f"xdg-open {address}"])
        self.assertEqual(self.reports("/ipc"), [])
        self.assertEqual([r[2] for r in self.site.requests].count("/dashboard/"), 1)


if __name__ == "__main__":
    import unittest
    unittest.main()
