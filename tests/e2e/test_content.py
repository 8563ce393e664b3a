"""Built-in content through the local scheme, and the window icon the X server reports."""

from harness import E2ETestCase, TITLE, wait_until

FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(async r => {
  const headers = [];
  r.headers.forEach((v, k) => headers.push(k));
  const body = new Uint8Array(await r.arrayBuffer());
  done({status: r.status, type: r.headers.get('content-type'), headers: headers.sort(),
        origin: r.headers.get('access-control-allow-origin'), size: body.length,
        head: Array.from(body.slice(0, 4))});
}).catch(e => done({error: String(e)}));
"""


class ContentTest(E2ETestCase):
    def test_local_origin_answers_from_the_service_page(self):
        wd = self.webdriver()
        wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
        png = [0x89, 0x50, 0x4E, 0x47]
        for path in ["/logo-white.png", "/logo-white.png?v=2#frag", "/logo-white.png/",
                     "/logo%2Dwhite.png"]:
            r = wd.execute_async(FETCH, "lumeto://localhost" + path)
            self.assertEqual((r.get("status"), r.get("type"), r.get("head")),
                             (200, "image/png", png), path)
            # A cross-origin fetch only succeeds when access-control-allow-origin names this
            # page's origin; scripts cannot read that header itself.
        for path, mime in [("/", "text/html"), ("/estilos.css", "text/html"),
                           ("/falta.svg", "image/svg+xml")]:
            r = wd.execute_async(FETCH, "lumeto://localhost" + path)
            self.assertEqual((r.get("status"), r.get("type")), (200, mime), path)
            self.assertEqual(r["head"], list(b"<!do"), path)

    def test_window_icon_is_32x32_and_opaque(self):
        proc = self.start_app()
        win = self.wait_window(proc)
        icon = wait_until(lambda: self.display.icon(win), 10, what="_NET_WM_ICON")
        width, height, pixels = icon
        self.assertEqual((width, height), (32, 32))
        self.assertTrue(all((p >> 24) & 0xFF == 0xFF for p in pixels))
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
