"""The bridge as the service's page meets it: visible, but every command is refused."""

import threading
import time

from harness import SANITIZER_ENV, E2ETestCase, children_of, wait_until

INVOKE = """
const done = arguments[arguments.length - 1];
window.__LUMETO_BRIDGE__.invoke(arguments[0], {}).then(v => done({ok: v}), e => done({err: e}));
"""
RAW = """
const done = arguments[arguments.length - 1];
fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {method: arguments[0],
      headers: arguments[1]}).then(async r => done({status: r.status, body: await r.text(),
      allow: r.headers.get('access-control-allow-headers')})).catch(e => done({error: String(e)}));
"""


class BridgeTest(E2ETestCase):
    def open(self, **env):
        wd = self.webdriver(**env)
        wait_until(lambda: wd.title == "Panel", 30, what="the dashboard")
        return wd

    def test_remote_page_is_refused_over_both_transports(self):
        wd = self.open()
        self.assertTrue(wd.execute("return window.isLumeto === true"))
        refused = {"err": "Command plugin:app|version not allowed by ACL"}
        self.assertEqual(wd.execute_async(INVOKE, "plugin:app|version"), refused)
        self.assertEqual(wd.execute_async(INVOKE, "plugin:opener|open_url"),
                         {"err": "Command plugin:opener|open_url not allowed by ACL"})

        # Make the scheme transport fail for this document: the message path then carries the
        # call, with "customProtocolIpcBlocked", and is refused the same way.
        wd.execute("window.fetch = () => Promise.reject(new TypeError('blocked'))")
        self.assertEqual(wd.execute_async(INVOKE, "plugin:app|version"), refused)

    def test_scheme_methods_and_missing_headers(self):
        wd = self.open()
        r = wd.execute_async(RAW, "GET", {})
        self.assertEqual((r["status"], r["body"]), (405, "only POST and OPTIONS are allowed"))
        r = wd.execute_async(RAW, "OPTIONS", {})
        self.assertEqual((r["status"], r["body"], r["allow"]), (200, "", "*"))
        r = wd.execute_async(RAW, "POST", {"Content-Type": "application/json"})
        self.assertEqual(r["status"], 500)
        self.assertIn("missing", r["body"])

    def test_wrong_invoke_key_is_never_answered(self):
        wd = self.open()
        r = wd.execute_async(WRONG_KEY)
        # The callbacks were registered by the bridge itself and are live until run.
        self.assertEqual(r["registered"], [True, True, True, True])
        self.assertEqual(r["ran"], [])
        # The engine's request is finished with an error, so it does not stay pending.
        self.assertEqual(r["scheme"], "rejected")
        self.assertEqual(r["left"], [True, True, True, True])
        # Control: the same calls with the page's own key settle, over both transports.
        self.assertEqual(r["control"], [{"err": "Command plugin:app|version not allowed by ACL"}] * 2)

    def test_wrong_keys_are_reported_once_per_document(self):
        self.site.page("/dashboard/", wrong_key_page("uno", "/segundo"))
        self.site.page("/segundo", wrong_key_page("dos", None))
        proc = self.start_app()
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(proc.stderr), daemon=True)
        reader.start()
        win = self.wait_window(proc)
        wait_until(lambda: any(r[2] == "/dos" for r in self.site.requests), 60,
                   what="the second document's wrong keys")
        self.display.request_close(win)
        self.assertEqual(self.wait_exit(proc), 0)
        reader.join(10)
        self.assertEqual(lines.count("bridge: dropped requests whose invoke key did not match\n"),
                         2, "".join(lines))

    def test_subframe_has_no_bridge_and_its_messages_are_dropped(self):
        self.site.page("/marco", "<!doctype html><title>Marco</title>"
                       "<iframe id=f src='https://stripe.com/pago'></iframe>")
        # The frame reports what it sees, then sends the ids it is given over both transports,
        # with no key and with a guessed one.
        self.site.page("/pago", "<!doctype html><title>Pago</title><script>"
                       "window.top.postMessage(JSON.stringify({bridge: typeof __LUMETO_BRIDGE__,"
                       " marker: typeof isLumeto, ipc: typeof ipc}), '*');"
                       "addEventListener('message', async (e) => {"
                       "  const [cb, err] = e.data; const results = [];"
                       "  for (const key of [undefined, 'x'.repeat(20)]) {"
                       "    const m = {cmd: 'plugin:app|version', callback: cb, error: err, payload: {}};"
                       "    if (key) m.__invokeKey = key;"
                       "    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(m));"
                       "    const h = {'Content-Type': 'application/json', 'Lumeto-Callback': String(cb),"
                       "               'Lumeto-Error': String(err)};"
                       "    if (key) h['Lumeto-Invoke-Key'] = key;"
                       "    results.push(await fetch('ipc://localhost/plugin%3Aapp%7Cversion',"
                       "        {method: 'POST', body: '{}', headers: h})"
                       "      .then(r => r.status, () => 'rejected'));"
                       "  }"
                       "  window.top.postMessage(JSON.stringify({done: results}), '*');"
                       "});"
                       "</script>")
        wd = self.open()
        wd.navigate("https://lumeto.es/marco")
        wd.execute("window.__seen = []; addEventListener('message', e => __seen.push(e.data));"
                   "document.getElementById('f').src = 'https://stripe.com/pago?again'")
        seen = wait_until(lambda: wd.execute("return window.__seen"), 20, what="the frame's report")
        self.assertEqual(seen[0], '{"bridge":"undefined","marker":"undefined","ipc":"undefined"}')
        r = wd.execute_async(SUBFRAME_IDS)
        self.assertEqual(r["registered"], [True, True])
        # No key: the request is malformed (500); a guessed key: refused without an answer.
        self.assertEqual(r["frame"], [500, "rejected"])
        self.assertEqual(r["ran"], [])
        self.assertEqual(r["left"], [True, True])
        self.assertEqual(r["control"], {"err": "Command plugin:app|version not allowed by ACL"})

    def test_remote_and_subframe_floods_leave_the_app_responsive_and_small(self):
        self.site.page("/marco", "<!doctype html><title>Marco</title>"
                       "<iframe id=f src='https://stripe.com/pago'></iframe>")
        self.site.page("/pago", "<!doctype html><title>Pago</title><script>"
                       + FLOOD_FUNCTION +
                       "addEventListener('message', e => flood(e.data).then("
                       "  r => window.top.postMessage(JSON.stringify(r), '*')));"
                       "</script>")
        # Under the address sanitizer freed blocks wait in its quarantine before they go back to
        # the system; without it the process's size shows what the host itself keeps.
        wd = self.open(ASAN_OPTIONS=SANITIZER_ENV["ASAN_OPTIONS"] + ":quarantine_size_mb=0")
        pid = self.app_pid(wd)
        wd.execute(SPY_KEY)
        # Warm the bridge up once, so that its first-use allocations are not counted.
        wd.execute_async(CONTROL)
        before = rss_kib(pid)
        reset_peak(pid)
        # From the top page: wrong-key bodies and refused ones with the page's own key, each
        # larger than the limit, over the scheme; large wrong-key messages.
        r = wd.execute_async("const done = arguments[arguments.length - 1];" + FLOOD_FUNCTION +
                             "flood(window.__invokeKey).then(done, e => done({err: String(e)}));")
        self.assertNotIn("err", r)
        self.assertEqual(set(r["scheme"]), {"rejected", 200})
        # From a sub-frame on another site: the same, with no key at all.
        wd.navigate("https://lumeto.es/marco")
        wd.execute("window.__seen = []; addEventListener('message', e => __seen.push(e.data));"
                   "document.getElementById('f').contentWindow.postMessage('', '*');")
        reports = wait_until(lambda: wd.execute("return window.__seen"), 120, what="the frame's flood")
        self.assertIn("scheme", reports[0])
        wd.execute_async(CONTROL)
        # Responsive: a call still settles.
        self.assertEqual(wd.execute_async(CONTROL),
                         {"err": "Command plugin:app|version not allowed by ACL"})
        peak = peak_kib(pid)
        # The engine itself copies each body into this process before the host sees the request
        # (about twice its size at the peak, see `make bench`); what the host must not do is keep
        # any of it: 1152 MiB of bodies went by.
        # The engine lets go of its copies in its own time, so the size is given a while to settle.
        mib = 1024
        settled = []

        def small():
            settled.append(rss_kib(pid))
            return settled[-1] - before < 64 * mib
        try:
            wait_until(small, 60, interval=0.5, what="the app's size to settle")
        except AssertionError:
            self.fail(f"before {before} KiB, peak {peak} KiB, still {settled[-1]} KiB after 60 s")

    def test_large_message_from_a_remote_page_is_refused_unread(self):
        wd = self.open()
        wd.execute(SPY_KEY)
        wd.execute_async(CONTROL)  # the scheme request hands the spy the page's key
        r = wd.execute_async(REMOTE_MESSAGES)
        # A small message with the page's key reaches the permission check, which refuses it;
        # a 70 KB one is refused before it is parsed, through the error callback its prefix
        # names, so the page's promise settles.
        self.assertEqual(r["small"], ["error"])
        self.assertEqual(r["large"], ["error"])

    def app_pid(self, wd):
        return wait_until(lambda: children_of(wd.driver_pid)[0:1], 20, what="the app")[0]


def rss_kib(pid):
    return _status_kib(pid, "VmRSS")


def peak_kib(pid):
    return _status_kib(pid, "VmHWM")


def _status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def reset_peak(pid):
    # "5" resets the peak resident size to the current one.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


# Runs calls with ids the bridge registers, with a wrong key over both transports, then the same
# calls through the page's own bridge as a control; reports which callbacks ran.
WRONG_KEY = """
const done = arguments[arguments.length - 1];
const b = window.__LUMETO_BRIDGE__;
const ran = [];
const ids = [0, 1, 2, 3].map(i => b.registerCallback(() => ran.push(i), false));
const registered = ids.map(id => b.callbacks.has(id));
window.ipc.postMessage(JSON.stringify({__invokeKey: 'x'.repeat(20), cmd: 'plugin:app|version',
    callback: ids[0], error: ids[1], payload: {}}));
window.ipc.postMessage(JSON.stringify({cmd: 'plugin:app|version', callback: ids[0],
    error: ids[1], payload: {}, __invokeKey: 'y'.repeat(20)}));
(async () => {
  const scheme = await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
      method: 'POST', body: '{}', headers: {'Content-Type': 'application/json',
      'Lumeto-Invoke-Key': 'x'.repeat(20), 'Lumeto-Callback': String(ids[2]),
      'Lumeto-Error': String(ids[3])}}).then(r => r.status, () => 'rejected');
  const control = [];
  const call = () => b.invoke('plugin:app|version').then(v => ({ok: v}), e => ({err: e}));
  control.push(await call());
  const realFetch = window.fetch;
  window.fetch = () => Promise.reject(new TypeError('blocked'));
  control.push(await call());
  window.fetch = realFetch;
  await new Promise(r => setTimeout(r, 1000));
  done({registered, ran, scheme, control, left: ids.map(id => b.callbacks.has(id))});
})();
"""

def wrong_key_page(name, next_path):
    """A page that sends four requests with a wrong key over both transports, then one with its
    own key over the message channel: once that is answered, the host has handled the wrong ones
    (messages are handled in order), so the page reports /`name` and goes on to `next_path`."""
    go_on = f"location.href = '{next_path}';" if next_path else ""
    return ("<!doctype html><title>Panel</title><script>(async () => {"
            "const wrong = () => {"
            "  window.ipc.postMessage(JSON.stringify({__invokeKey: 'x'.repeat(20),"
            "      cmd: 'plugin:app|version', callback: 1, error: 2, payload: {}}));"
            "  return fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {"
            "      method: 'POST', body: '{}', headers: {'Content-Type': 'application/json',"
            "      'Lumeto-Invoke-Key': 'y'.repeat(20), 'Lumeto-Callback': '1',"
            "      'Lumeto-Error': '2'}}).catch(() => {});"
            "};"
            "await wrong(); await wrong();"
            "const realFetch = window.fetch;"
            "window.fetch = () => Promise.reject(new TypeError('blocked'));"
            "await window.__LUMETO_BRIDGE__.invoke('plugin:app|version').catch(() => {});"
            "window.fetch = realFetch;"
            f"await fetch('/{name}');"
            f"{go_on}"
            "})();</script>")


SUBFRAME_IDS = """
const done = arguments[arguments.length - 1];
const b = window.__LUMETO_BRIDGE__;
const ran = [];
const ids = [0, 1].map(i => b.registerCallback(() => ran.push(i), false));
const registered = ids.map(id => b.callbacks.has(id));
window.__seen = [];
addEventListener('message', async (e) => {
  const report = JSON.parse(e.data);
  if (!report.done) return;
  await new Promise(r => setTimeout(r, 1000));
  const control = await b.invoke('plugin:app|version').then(v => ({ok: v}), e => ({err: e}));
  done({registered, ran, frame: report.done, control, left: ids.map(id => b.callbacks.has(id))});
});
document.getElementById('f').contentWindow.postMessage(ids, '*');
"""

# Keeps the invoke key that the page's own scheme requests carry.
SPY_KEY = """
const realFetch = window.fetch;
window.fetch = (url, init) => {
  if (String(url).startsWith('ipc://')) {
    window.__invokeKey = new Headers(init && init.headers).get('Lumeto-Invoke-Key');
  }
  return realFetch(url, init);
};
"""

# Two messages with the page's own key over the message channel, a large one first: which of
# their callbacks ran once the small one has been answered.
REMOTE_MESSAGES = """
const done = arguments[arguments.length - 1];
const b = window.__LUMETO_BRIDGE__;
const ran = {small: [], large: []};
const ids = (which) => [b.registerCallback(() => ran[which].push('ok'), false),
                        b.registerCallback(() => ran[which].push('error'), false)];
const post = (which, padding) => {
  const [callback, error] = ids(which);
  window.ipc.postMessage(JSON.stringify({__invokeKey: window.__invokeKey, callback, error,
      cmd: 'plugin:app|version', payload: {padding}}));
};
post('large', 'x'.repeat(70 * 1024));
post('small', '');
const wait = () => ran.small.length && ran.large.length ? done(ran) : setTimeout(wait, 20);
wait();
"""

CONTROL = """
const done = arguments[arguments.length - 1];
window.__LUMETO_BRIDGE__.invoke('plugin:app|version').then(v => done({ok: v}), e => done({err: e}));
"""

# flood(key): scheme requests whose bodies pass the limit, with a wrong key and with `key`
# (refused by the permission check from a remote page), and large wrong-key messages.
FLOOD_FUNCTION = """
async function flood(key) {
  const big = new Uint8Array(96 * 1024 * 1024);
  const scheme = [];
  for (let i = 0; i < 6; i++) {
    const headers = {'Content-Type': 'application/octet-stream', 'Lumeto-Callback': '1',
                     'Lumeto-Error': '2', 'Lumeto-Invoke-Key': i % 2 && key ? key : 'x'.repeat(20)};
    scheme.push(await fetch('ipc://localhost/' + encodeURIComponent('plugin:image|from_bytes'),
        {method: 'POST', body: big, headers}).then(r => r.status, () => 'rejected'));
  }
  // Message texts live in the engine's script context until it collects them; they are kept
  // small here so that what is measured is the host's own handling.
  const text = 'a'.repeat(1024 * 1024);
  for (let i = 0; i < 8; i++) {
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({__invokeKey: 'z'.repeat(20),
        cmd: 'plugin:app|version', callback: 1, error: 2, payload: text}));
  }
  return {scheme};
}
"""
