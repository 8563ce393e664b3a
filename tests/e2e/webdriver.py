"""A small W3C WebDriver client over HTTP, enough to drive lumeto-desktop through WebKitWebDriver."""

import base64
import json
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a5e6-4b9ab3d04e2c"


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error
        self.message = message


class Session:
    def __init__(self, base_url, binary, args=(), timeout=60):
        self.base = base_url
        self.timeout = timeout
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        reply = self._request("POST", "/session", caps)
        self.id = reply["sessionId"]
        self.capabilities = reply["capabilities"]

    # ---- transport ----
    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=self.timeout) as r:
                payload = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            v = payload.get("value", {})
            raise WebDriverError(e.code, v.get("error"), v.get("message")) from None
        return payload.get("value")

    def _cmd(self, method, path, body=None):
        return self._request(method, f"/session/{self.id}{path}", body)

    # ---- commands ----
    def navigate(self, url):
        self._cmd("POST", "/url", {"url": url})

    @property
    def url(self):
        return self._cmd("GET", "/url")

    @property
    def title(self):
        return self._cmd("GET", "/title")

    def execute(self, script, *args):
        return self._cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        found = self._cmd("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT_KEY] if ELEMENT_KEY in found else next(iter(found.values()))

    def click(self, element_id):
        self._cmd("POST", f"/element/{element_id}/click", {})

    def screenshot_png(self):
        return base64.b64decode(self._cmd("GET", "/screenshot"))

    def add_cookie(self, cookie):
        self._cmd("POST", "/cookie", {"cookie": cookie})

    def cookies(self):
        return self._cmd("GET", "/cookie")

    def window_rect(self):
        return self._cmd("GET", "/window/rect")

    def set_timeouts(self, script_ms):
        self._cmd("POST", "/timeouts", {"script": script_ms})

    def actions(self, actions):
        self._cmd("POST", "/actions", {"actions": actions})

    def quit(self):
        try:
            self._cmd("DELETE", "")
        except (WebDriverError, OSError):
            pass
