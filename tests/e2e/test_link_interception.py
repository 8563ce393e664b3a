"""The opener's click listener: links meant for a new window go to the refused open_url command and
open nothing; everything else is left to the page and the navigation policy."""

import json

from harness import E2ETestCase, wait_until

# The page records every click as its own (later) listener sees it, and every bridge request with
# the host's answer. With window.__guard set it also cancels the click, so that clicks the opener
# must leave alone cannot navigate or download anything either.
PAGE = """<!doctype html><title>Panel</title>
<a id=blank target=_blank href="https://outside.test/nueva">nueva</a>
<a id=inside href="https://lumeto.es/otra">otra</a>
<a id=out href="https://outside.test/ruta">fuera</a>
<script>
window.__clicks = [];
window.__ipc = [];
addEventListener('click', (e) => {
  const a = e.target.closest && e.target.closest('a');
  __clicks.push({id: a ? a.id : null, prevented: e.defaultPrevented, button: e.button,
                 ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey});
  if (window.__guard) e.preventDefault();
});
const realFetch = window.fetch.bind(window);
window.fetch = (url, init) => {
  const answer = realFetch(url, init);
  if (String(url).startsWith('ipc://localhost/')) {
    const record = {cmd: decodeURIComponent(String(url).slice(16)), body: init.body};
    __ipc.push(record);
    answer.then((r) => r.clone().text().then((t) => {
      record.status = r.headers.get('Lumeto-Response');
      record.answer = t;
    }));
  }
  return answer;
};
</script>
"""

CTRL, SHIFT, ALT, META = "\ue009", "\ue008", "\ue00a", "\ue03d"
DASHBOARD = "https://lumeto.es/dashboard/"
REFUSED = json.dumps("Command plugin:opener|open_url not allowed by ACL")


class LinkInterceptionTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.site.page("/dashboard/", PAGE)
        self.site.page("/otra", "<!doctype html><title>Otra</title>")
        self.launchers.install("xdg-open")
        self.wd = self.webdriver()
        wait_until(lambda: self.wd.title == "Panel", 30, what="the dashboard")

    # ---- helpers ----
    def click_with(self, css, key=None):
        """A real mouse click on the element, with `key` held down during it."""
        x, y = self.wd.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]", css)
        keys = [{"type": "keyDown", "value": key}] if key else [{"type": "pause"}]
        keys += [{"type": "pause"}] * 3
        keys += [{"type": "keyUp", "value": key}] if key else [{"type": "pause"}]
        self.wd.actions([
            {"type": "key", "id": "keyboard", "actions": keys},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": [{"type": "pause"},
                         {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
                         {"type": "pointerDown", "button": 0},
                         {"type": "pointerUp", "button": 0},
                         {"type": "pause"}]},
        ])

    def next_click(self, count):
        clicks = wait_until(lambda: (c := self.wd.execute("return __clicks")) and
                            len(c) >= count and c, 20, what=f"click {count}")
        self.assertEqual(len(clicks), count)
        return clicks[-1]

    def ipc(self, count):
        """The bridge requests so far, once `count` of them have their answer."""
        return wait_until(lambda: (r := self.wd.execute("return __ipc")) is not None and
                          len(r) >= count and all("answer" in x for x in r) and r,
                          20, what=f"{count} bridge answer(s)") if count else \
            self.wd.execute("return __ipc")

    def assert_stays(self):
        self.assertEqual(self.wd.url, DASHBOARD)
        self.assertEqual(self.wd.title, "Panel")

    def sentinel(self):
        """A plain click on an outside link, which must reach the launcher: once it has, whatever
        the clicks before it set off has been decided, and nothing but it may have gone out."""
        self.wd.click(self.wd.find("#out"))
        wait_until(lambda: self.launchers.calls(), 20, what="the sentinel hand-off")
        self.assertEqual(self.launchers.calls(), ["xdg-open https://outside.test/ruta"])

    def refused_call(self, url):
        return {"cmd": "plugin:opener|open_url", "body": json.dumps({"url": url},
                                                                     separators=(",", ":")),
                "status": "error", "answer": REFUSED}

    # ---- tests ----
    def test_blank_target_to_outside_is_taken_refused_and_opens_nothing(self):
        self.wd.click(self.wd.find("#blank"))
        click = self.next_click(1)
        self.assertEqual((click["id"], click["prevented"]), ("blank", True))
        self.assertEqual(self.ipc(1), [self.refused_call("https://outside.test/nueva")])
        self.sentinel()
        self.assert_stays()
        self.assertEqual(len(self.display.windows_titled("Lumeto Pro Desktop")), 1)
        self.assertFalse(any(r[1] == "outside.test" for r in self.site.requests))

    def test_ctrl_and_shift_clicks_inside_do_not_navigate(self):
        for n, key in enumerate([CTRL, SHIFT], start=1):
            self.click_with("#inside", key)
            click = self.next_click(n)
            self.assertEqual((click["id"], click["prevented"]), ("inside", True))
            self.assertTrue(click["ctrl"] if key == CTRL else click["shift"])
            self.assertEqual(self.ipc(n)[-1], self.refused_call("https://lumeto.es/otra"))
        self.sentinel()
        self.assert_stays()
        self.assertFalse(any(r[2] == "/otra" for r in self.site.requests))

    def test_alt_meta_and_other_buttons_are_left_to_the_page(self):
        self.wd.execute("window.__guard = true")
        # Real input for Alt; Meta and a middle button as script events: the engine sends no
        # "click" for a non-primary button, and Meta is not reliably delivered on X.
        self.click_with("#blank", ALT)
        click = self.next_click(1)
        self.assertEqual((click["id"], click["alt"], click["prevented"]), ("blank", True, False))
        for n, init in enumerate([{"button": 0, "metaKey": True},
                                  {"button": 1},
                                  {"button": 2, "ctrlKey": True}], start=2):
            self.wd.execute(
                "document.getElementById('blank').dispatchEvent(new MouseEvent('click', "
                "Object.assign({bubbles: true, cancelable: true, composed: true}, arguments[0])))",
                init)
            click = self.next_click(n)
            self.assertEqual((click["button"], click["prevented"]), (init["button"], False))
        self.wd.execute("window.__guard = false")
        self.sentinel()
        self.assertEqual(self.ipc(0), [])
        self.assert_stays()

    def test_plain_click_reaches_the_navigation_policy(self):
        self.click_with("#out")
        click = self.next_click(1)
        self.assertEqual((click["id"], click["prevented"]), ("out", False))
        self.assertEqual(self.launchers.wait_calls(1), ["xdg-open https://outside.test/ruta"])
        self.assert_stays()
        self.assertEqual(self.ipc(0), [])
