"""Our own local pages: the splash page as it renders, and the bridge answering them.

These run the test-only build whose window shows the local origin; everything but its start
address and navigation filter is the shipped code."""

import os
import subprocess
import sys

from harness import E2ETestCase, LOCAL_VIEW, SOURCE_DIR, wait_until

sys.path.insert(0, os.path.join(SOURCE_DIR, "icons", "tools"))
import png_tools  # noqa: E402  (the icon generator's PNG reader)

INVOKE = """
const [cmd, payload, done] = arguments;
window.__LUMETO_BRIDGE__.invoke(cmd, payload).then(v => done({ok: v}), e => done({err: e}));
"""

# Counts the requests of each transport, and can make the scheme fail for everything but the
# channel fetch (which always rides the scheme), so the message path carries the calls.
SPY = """
window.__sent = {scheme: 0, refused: 0};
const realFetch = window.fetch;
window.fetch = (url, init) => {
  const address = String(url);
  if (address.startsWith('ipc://')) {
    if (window.__blockScheme && !address.includes(encodeURIComponent('plugin:__channel__|fetch'))) {
      window.__sent.refused++;
      return Promise.reject(new TypeError('blocked by the test'));
    }
    window.__sent.scheme++;
    window.__invokeKey = new Headers(init && init.headers).get('Lumeto-Invoke-Key');
  }
  return realFetch(url, init);
};
"""

# Large answers go through the channel when a message arrives while the scheme still works. The
# page's own bridge takes the message path only after the scheme failed, and then asks for inline
# answers, so the test posts the message itself, with the invoke key seen on the scheme traffic.
BIG_IMAGE = """
const done = arguments[arguments.length - 1];
const bridge = window.__LUMETO_BRIDGE__;
const side = 512;  // 512 x 512 RGBA = 1 MiB
const rgba = new Uint8Array(side * side * 4);
for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7 + (i >> 10)) & 255;
(async () => {
  const rid = await bridge.invoke('plugin:image|new', {rgba: Array.from(rgba), width: side,
                                                       height: side});
  const before = window.__sent.scheme;
  const back = new Uint8Array(await new Promise((resolve, reject) => {
    const callback = bridge.registerCallback(resolve, true);
    const error = bridge.registerCallback(reject, true);
    window.ipc.postMessage(JSON.stringify({__invokeKey: window.__invokeKey,
        cmd: 'plugin:image|rgba', callback, error, payload: {rid},
        options: {customProtocolIpcBlocked: false}}));
  }));
  let same = back.length === rgba.length;
  for (let i = 0; same && i < rgba.length; i++) same = back[i] === rgba[i];
  done({size: back.length, same, channelFetches: window.__sent.scheme - before});
})().catch(e => done({err: String(e)}));
"""

# Two large answers delivered through the channel, whose fetches the page holds back: the host
# keeps both entries. Gives the invoke key and the two channel ids; later fetches pass.
HOLD_CHANNEL_ENTRIES = """
const done = arguments[arguments.length - 1];
const bridge = window.__LUMETO_BRIDGE__;
const held = [];
const spied = window.fetch;
window.fetch = (url, init) => {
  if (held.length < 2 && String(url).includes(encodeURIComponent('plugin:__channel__|fetch'))) {
    held.push(new Headers(init && init.headers).get('Lumeto-Channel-Id'));
    return new Promise(() => {});
  }
  return spied(url, init);
};
(async () => {
  const side = 512;
  const rid = await bridge.invoke('plugin:image|new', {rgba: Array(side * side * 4).fill(7),
                                                       width: side, height: side});
  for (let i = 0; i < 2; i++) {
    window.ipc.postMessage(JSON.stringify({__invokeKey: window.__invokeKey,
        cmd: 'plugin:image|rgba', callback: bridge.registerCallback(() => {}, true),
        error: bridge.registerCallback(() => {}, true), payload: {rid},
        options: {customProtocolIpcBlocked: false}}));
  }
  const start = Date.now();
  while (held.length < 2 && Date.now() - start < 20000) await new Promise(r => setTimeout(r, 20));
  done({key: window.__invokeKey, ids: held});
})().catch(e => done({err: String(e)}));
"""

RAW_CHANNEL_FETCH = """
const [key, id, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent('plugin:__channel__|fetch'), {method: 'POST',
    body: 'null', headers: {'Content-Type': 'application/json', 'Lumeto-Invoke-Key': key,
    'Lumeto-Callback': '1', 'Lumeto-Error': '2', 'Lumeto-Channel-Id': id}})
  .then(async r => done({status: r.status, kind: r.headers.get('Lumeto-Response'),
                         size: (await r.arrayBuffer()).byteLength}),
        e => done({err: String(e)}));
"""

LISTEN_AND_EMIT = """
const done = arguments[arguments.length - 1];
const bridge = window.__LUMETO_BRIDGE__;
(async () => {
  const received = [];
  const handler = bridge.registerCallback(e => { received.push(e); });
  await bridge.invoke('plugin:event|listen', {event: 'prueba-ping', target: {kind: 'Any'},
                                               handler});
  await bridge.invoke('plugin:event|emit', {event: 'otro-evento', payload: {n: 0}});
  await bridge.invoke('plugin:event|emit', {event: 'prueba-ping', payload: {n: 1}});
  const start = Date.now();
  while (!received.some(e => e.event === 'prueba-ping') && Date.now() - start < 10000) {
    await new Promise(r => setTimeout(r, 20));
  }
  done(received);
})().catch(e => done([{err: String(e)}]));
"""

# Keeps what a listener receives in window.__received, after checking that it receives.
LISTEN = """
const done = arguments[arguments.length - 1];
const bridge = window.__LUMETO_BRIDGE__;
(async () => {
  window.__received = [];
  const handler = bridge.registerCallback(e => { window.__received.push(e.payload.n); });
  await bridge.invoke('plugin:event|listen', {event: 'prueba-ping', target: {kind: 'Any'},
                                               handler});
  await bridge.invoke('plugin:event|emit', {event: 'prueba-ping', payload: {n: 1}});
  done('listening');
})().catch(e => done(String(e)));
"""

EMIT = """
const [n, done] = arguments;
window.__LUMETO_BRIDGE__.invoke('plugin:event|emit', {event: 'prueba-ping', payload: {n}})
  .then(() => done('sent'), e => done(String(e)));
"""


def decode_png(data):
    """Width, height and an (x, y) -> (r, g, b) reader of a screenshot."""
    width, height, rgba = png_tools.decode_rgba(data)
    return width, height, lambda x, y: tuple(rgba[(y * width + x) * 4:(y * width + x) * 4 + 3])


def is_light(px):
    return min(px) >= 200


class LocalPageTest(E2ETestCase):
    def open(self):
        wd = self.webdriver(binary=LOCAL_VIEW)
        wait_until(lambda: wd.title == "Lumeto Pro Desktop", 30, what="the splash page")
        wd.execute(SPY)
        return wd

    def test_version_over_both_transports(self):
        wd = self.open()
        self.assertEqual(wd.execute_async(INVOKE, "plugin:app|version", {}), {"ok": "0.2.0"})
        self.assertEqual(wd.execute("return window.__sent"), {"scheme": 1, "refused": 0})

        wd.execute("window.__blockScheme = true")
        self.assertEqual(wd.execute_async(INVOKE, "plugin:app|version", {}), {"ok": "0.2.0"})
        # One refused scheme request switches the document to the message path for good.
        self.assertEqual(wd.execute_async(INVOKE, "plugin:app|name", {}),
                         {"ok": "Lumeto Pro Desktop"})
        self.assertEqual(wd.execute("return window.__sent"), {"scheme": 1, "refused": 1})

    def test_large_result_arrives_through_the_channel(self):
        wd = self.open()
        wd.set_timeouts(60000)
        r = wd.execute_async(BIG_IMAGE)
        self.assertEqual(r, {"size": 512 * 512 * 4, "same": True, "channelFetches": 1})

    def test_channel_entries_belong_to_the_document_they_were_made_for(self):
        wd = self.open()
        wd.set_timeouts(60000)
        r = wd.execute_async(HOLD_CHANNEL_ENTRIES)
        self.assertNotIn("err", r)
        key, first, second = r["key"], r["ids"][0], r["ids"][1]
        # The document they were made for can take one.
        self.assertEqual(wd.execute_async(RAW_CHANNEL_FETCH, key, second),
                         {"status": 200, "kind": "ok", "size": 512 * 512 * 4})
        # A new document in the same view cannot take the other: it went with its document.
        wd.execute("location.reload()")
        wait_until(lambda: wd.execute("return window.__sent === undefined"), 20,
                   what="the new document")
        self.assertEqual(wd.execute_async(RAW_CHANNEL_FETCH, key, first),
                         {"status": 200, "kind": "error", "size": len('"data not found"')})

    def test_page_receives_the_event_it_listens_to(self):
        wd = self.open()
        received = wd.execute_async(LISTEN_AND_EMIT)
        self.assertEqual([(e.get("event"), e.get("payload")) for e in received],
                         [("prueba-ping", {"n": 1})], received)

    def test_a_load_that_never_commits_keeps_the_pages_listeners(self):
        # A 204 answer ends the load before anything commits: the page stays on screen.
        self.site.page("/sin-contenido/", "", status=204)
        wd = self.open()
        self.assertEqual(wd.execute_async(LISTEN), "listening")
        wait_until(lambda: wd.execute("return window.__received.length") == 1, 10,
                   what="the first event")
        wd.execute("setTimeout(() => { location.href = 'https://lumeto.es/sin-contenido/'; })")
        # The request has gone out, so the load has started.
        wait_until(lambda: any(r[2] == "/sin-contenido/" for r in self.site.requests), 20,
                   what="the request of the load")
        self.assertEqual(wd.execute_async(EMIT, 2), "sent")
        wait_until(lambda: wd.execute("return window.__received.length") == 2, 10,
                   what="the event sent after the load")
        self.assertEqual(wd.execute("return window.__received"), [1, 2])
        self.assertEqual(wd.execute("return location.pathname"), "/")

    def test_splash_shows_the_logo_centred_on_the_gradient(self):
        wd = self.webdriver(binary=LOCAL_VIEW)
        wait_until(lambda: wd.title == "Lumeto Pro Desktop", 30, what="the splash page")
        wait_until(lambda: wd.execute("const i = document.querySelector('img.logo');"
                                      "return i.complete && i.naturalWidth === 172"), 10,
                   what="the logo")
        # Stop the pulse at full opacity so the samples do not depend on the moment.
        wd.execute("document.querySelector('img.logo').style.animation = 'none'")
        box = wd.execute("const r = document.querySelector('img.logo').getBoundingClientRect();"
                         "return [r.left, r.top, r.width, r.height, innerWidth, innerHeight]")
        left, top, w, h, view_w, view_h = box
        self.assertEqual((w, h), (56, 56))
        # The logo and the line below it (16 px gap, 13 px text) are centred as one block.
        self.assertAlmostEqual(left + w / 2, view_w / 2, delta=1)
        self.assertLess(abs(top + h / 2 - view_h / 2), 30)

        cx, cy = int(left + w / 2), int(top + h / 2)

        def logo_painted():
            # The first paint of the image may lag its load, and a frame from before the page's
            # first paint is all white: wait for a frame with the page's dark background around
            # the logo and the ring's light stroke, which crosses the box's left edge half way
            # down.
            width, height, pixel = decode_png(wd.screenshot_png())
            ring = [pixel(int(left) + dx, cy) for dx in range(2, 12)]
            beside = [pixel(int(left) - 20, cy), pixel(int(left + w) + 20, cy)]
            painted = any(is_light(p) for p in ring) and not any(is_light(p) for p in beside)
            return (width, height, pixel) if painted else None
        width, height, pixel = wait_until(logo_painted, 15, what="the logo in a screenshot")
        self.assertEqual((width, height), (view_w, view_h))
        top_px, bottom_px = pixel(5, 2), pixel(5, height - 3)
        # Dark navy at the top, lighter blue towards the bottom.
        self.assertLess(sum(top_px), 120, top_px)
        self.assertGreater(bottom_px[2], top_px[2] + 60, (top_px, bottom_px))
        self.assertGreater(bottom_px[2], bottom_px[0], bottom_px)
        # Around the logo the page keeps the gradient.
        for x, y in [(int(left) - 20, cy), (int(left + w) + 20, cy), (cx, int(top) - 20)]:
            self.assertFalse(is_light(pixel(x, y)), (x, y, pixel(x, y)))

        # From a deeper missing path the page still answers, but its relative logo address now
        # points inside that folder, falls back to the page again and shows no image.
        wd.navigate("lumeto://localhost/carpeta/falta")
        wait_until(lambda: wd.execute("const i = document.querySelector('img.logo');"
                                      "return i !== null && i.complete"), 10, what="the page")
        self.assertEqual(wd.execute("return document.querySelector('img.logo').naturalWidth"), 0)


CALLS = """
const [calls, done] = arguments;
const bridge = window.__LUMETO_BRIDGE__;
Promise.all(calls.map(([cmd, payload]) => bridge.invoke(cmd, payload).then(v => ({ok: v}),
                                                                         e => ({err: e}))))
  .then(done);
"""


class LocalWindowTest(E2ETestCase):
    """The window, web-view and menu commands against the real window on the X server."""

    def open(self):
        wd = self.webdriver(binary=LOCAL_VIEW)
        wait_until(lambda: wd.title == "Lumeto Pro Desktop", 30, what="the splash page")
        return wd

    def calls(self, wd, *calls):
        return wd.execute_async(CALLS, [list(c) for c in calls])

    def test_window_queries_answer_from_the_real_window(self):
        wd = self.open()
        inner = wd.execute("return {width: innerWidth, height: innerHeight}")
        answers = self.calls(
            wd,
            ("plugin:window|title", {}),
            ("plugin:window|inner_size", {}),
            ("plugin:window|scale_factor", {}),
            ("plugin:window|is_visible", {}),
            ("plugin:window|is_resizable", {}),
            ("plugin:window|get_all_windows", {}),
            ("plugin:webview|get_all_webviews", {}),
            ("plugin:webview|webview_size", {}),
            ("plugin:window|available_monitors", {}),
            ("plugin:window|title", {"label": "otra"}),
            ("plugin:window|activity_name", {}),
        )
        self.assertEqual(answers[:8], [
            {"ok": "Lumeto Pro Desktop"}, {"ok": inner}, {"ok": 1}, {"ok": True}, {"ok": True},
            {"ok": ["main"]}, {"ok": [{"label": "main", "windowLabel": "main"}]}, {"ok": inner}])
        monitors = answers[8]["ok"]
        self.assertEqual(len(monitors), 1)
        self.assertEqual((monitors[0]["size"], monitors[0]["position"], monitors[0]["scaleFactor"]),
                         ({"width": 1920, "height": 1080}, {"x": 0, "y": 0}, 1))
        self.assertEqual(answers[9:], [{"err": "window not found"},
                                       {"err": "activity_name has no meaning on Linux"}])

    def test_pages_are_told_the_users_cache_folder_not_the_apps_own_override(self):
        # The app points its own processes' XDG_CACHE_HOME at its cache folder; pages still
        # learn the user's folders (codes: 2 CACHE, 16 APPCACHE).
        cache = os.path.join(self.tmp, "cache")
        for what, variable, base in (
                ("XDG_CACHE_HOME set", cache, cache),
                ("XDG_CACHE_HOME unset", None, os.path.join(self.home, ".cache"))):
            with self.subTest(what):
                # Data folders of their own: a session's app may still be ending.
                wd = self.webdriver(binary=LOCAL_VIEW, XDG_CACHE_HOME=variable,
                                    XDG_DATA_HOME=os.path.join(self.tmp, what))
                try:
                    wait_until(lambda: wd.title == "Lumeto Pro Desktop", 30,
                               what="the splash page")
                    answers = self.calls(wd, ("plugin:path|resolve_directory", {"directory": 2}),
                                         ("plugin:path|resolve_directory", {"directory": 16}))
                finally:
                    wd.quit()
                self.assertEqual(answers, [{"ok": base},
                                           {"ok": os.path.join(base, "es.lumeto.desktop")}])

    def test_choosing_a_popup_menu_item_runs_its_handler(self):
        wd = self.open()
        wd.execute("""
          const bridge = window.__LUMETO_BRIDGE__;
          window.__chosen = [];
          window.__handler = bridge.registerCallback(id => window.__chosen.push(id));""")
        made = self.calls(wd, ("plugin:menu|new", {"kind": "Menu", "options": {}}),
                          ("plugin:menu|new", {"kind": "Check", "options": {
                              "id": "avisos", "text": "Avisos", "checked": False},
                              "handler": wd.execute("return window.__handler")}))
        (menu, _), (item, _) = made[0]["ok"], made[1]["ok"]
        self.assertEqual(self.calls(wd, ("plugin:menu|append", {
            "rid": menu, "kind": "Menu", "items": [[item, "Check"]]}))[0], {"ok": None})
        shown = self.calls(wd, ("plugin:menu|popup", {
            "rid": menu, "kind": "Menu", "at": {"Logical": {"x": 100, "y": 100}}}))
        self.assertEqual(shown, [{"ok": None}])

        # Click the middle of the menu, where its one item is.
        x, y, w, h = wait_until(lambda: (self.display.popups() or [None])[0], 10,
                                what="the pop-up menu")
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display.name), check=True)
        self.assertEqual(wait_until(lambda: wd.execute("return window.__chosen"), 10,
                                    what="the menu handler"), ["avisos"])
        self.assertEqual(self.calls(wd, ("plugin:menu|is_checked", {"rid": item, "kind": "Check"})),
                         [{"ok": True}])
