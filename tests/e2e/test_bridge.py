"""The bridge as the service's page meets it: visible, but every command is refused."""

import time

from harness import E2ETestCase, wait_until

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
    def open(self):
        wd = self.webdriver()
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
        self.assertEqual((r["status"], r["body"]), (200, ""))
        r = wd.execute_async(RAW, "POST", {"Content-Type": "application/json"})
        self.assertEqual(r["status"], 500)
        self.assertIn("missing", r["body"])

    def test_wrong_invoke_key_is_never_answered(self):
        wd = self.open()
        script = """
        const done = arguments[arguments.length - 1];
        let settled = false;
        window.__LUMETO_BRIDGE__.registerCallback(() => { settled = true; }, true);
        window.ipc.postMessage(JSON.stringify({cmd: 'plugin:app|version', callback: 1,
            error: 2, payload: {}, __invokeKey: 'x'.repeat(20)}));
        window.__LUMETO_BRIDGE__.callbacks[1] = () => { settled = true; };
        window.__LUMETO_BRIDGE__.callbacks[2] = () => { settled = true; };
        setTimeout(() => done(settled), 1500);
        """
        self.assertFalse(wd.execute_async(script))

    def test_subframe_has_no_bridge_and_its_messages_are_dropped(self):
        self.site.page("/marco", "<!doctype html><title>Marco</title>"
                       "<iframe id=f src='https://stripe.com/pago'></iframe>")
        self.site.page("/pago", "<!doctype html><title>Pago</title><script>"
                       "window.top.postMessage(JSON.stringify({bridge: typeof __LUMETO_BRIDGE__,"
                       " marker: typeof isLumeto, ipc: typeof ipc}), '*');"
                       "window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({"
                       "cmd: 'plugin:app|version', callback: 7, error: 8, payload: {}}));"
                       "</script>")
        wd = self.open()
        wd.execute("window.__seen = []; addEventListener('message', e => __seen.push(e.data))")
        wd.navigate("https://lumeto.es/marco")
        wd.execute("window.__seen = []; addEventListener('message', e => __seen.push(e.data));"
                   "window.__LUMETO_BRIDGE__.callbacks[7] = () => { window.__answered = 1 };"
                   "window.__LUMETO_BRIDGE__.callbacks[8] = () => { window.__answered = 1 };"
                   "document.getElementById('f').src = 'https://stripe.com/pago?again'")
        seen = wait_until(lambda: wd.execute("return window.__seen"), 20, what="the frame's report")
        self.assertEqual(seen[0], '{"bridge":"undefined","marker":"undefined","ipc":"undefined"}')
        time.sleep(1.0)
        self.assertIsNone(wd.execute("return window.__answered ?? null"))
