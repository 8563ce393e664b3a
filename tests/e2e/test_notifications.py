"""Desktop notifications: the service's own pages may show them, under the app's name and icon,
through the desktop's notification service (a fake one on the test's bus); a click on one reaches
the page. An outside frame, a partner's page and every other permission request get nothing."""

import urllib.parse

from fake_notifications import FakeNotifications
from harness import E2ETestCase, wait_until

# Asks for the permission when the user presses "p" (the engine asks only on the user's input),
# shows "Pedido nuevo" whenever the user presses "n"; reports the answers and its notifications'
# events. A frame of a partner (in the window, not the service) tries the same on a click.
PAGE = """<!doctype html><title>Panel</title>
<body><iframe src="https://stripe.com/frame" style="width:300px;height:100px"></iframe>
<script>
navigator.geolocation.getCurrentPosition(() => fetch("/geo?granted"),
                                         e => fetch("/geo?refused"));
let count = 0;
addEventListener("keydown", e => {
  if (e.key === "p") return Notification.requestPermission().then(p => fetch("/permission?" + p));
  if (e.key !== "n") return fetch("/key?" + encodeURIComponent(e.key));
  const n = new Notification("Pedido nuevo", {body: "Mesa 4: dos cafés " + ++count});
  n.onclick = () => fetch("/clicked?" + count);
  n.onshow = () => fetch("/onshow");
});
</script>"""

FRAME = """<!doctype html><body style="height:100vh" onclick="ask()"><script>
function ask() {
  Notification.requestPermission().then(p => {
    fetch("/frame-permission?" + p);
    const n = new Notification("Desde fuera");
    n.onshow = () => fetch("/frame-shown");
    n.onerror = () => fetch("/frame-error");
  });
}
</script>"""


class NotificationsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.desktop = FakeNotifications()
        self.addCleanup(self.desktop.close)

    def reported(self, path):
        return [urllib.parse.unquote(r[2].partition("?")[2]) for r in self.site.requests
                if r[2].split("?")[0] == path]

    def grant(self, win):
        # (Repeated: a key pressed before the page has loaded is lost with it.)
        wait_until(lambda: self.reported("/permission") or self.display.press_keys(win, "p"), 60,
                   interval=1, what="the permission answer")
        self.assertEqual(self.reported("/permission")[:1], ["granted"])

    def test_service_page_notifies_and_a_click_reaches_it(self):
        self.site.page("/dashboard/", PAGE)
        self.site.page("/frame", FRAME)
        proc = self.start_logged()
        win = self.wait_window(proc)
        wait_until(lambda: self.reported("/geo"), 60, what="the location answer")
        self.assertEqual(self.reported("/geo"), ["refused"])
        self.grant(win)
        # The partner's frame is refused, and shows nothing.
        wait_until(lambda: self.reported("/frame-permission") or self.display.click(win, 50, 50),
                   30, interval=1, what="the frame's answer")
        self.assertNotEqual(self.reported("/frame-permission"), ["granted"])

        # The keyboard back on the service's page, out of the frame.
        # (Repeated: the focus moves back from the frame in its own time.)
        self.display.click(win, 600, 400)
        wait_until(lambda: self.desktop.shown or self.display.press_keys(win, "n"), 30,
                   interval=1, what="the desktop notification")
        n = self.desktop.shown[0]
        self.assertEqual((n["app_name"], n["app_icon"], n["summary"], n["body"]),
                         ("Lumeto Pro Desktop", "es.lumeto.desktop", "Pedido nuevo",
                          "Mesa 4: dos cafés 1"))
        self.assertEqual(n["hints"].get("desktop-entry"), "es.lumeto.desktop")
        self.assertIn("default", n["actions"])
        wait_until(lambda: self.reported("/onshow"), 30, what="the page's onshow")
        self.desktop.click(n["id"])
        wait_until(lambda: self.reported("/clicked") == ["1"], 30, what="the page's onclick")
        # Ordered after the frame's attempt and the click: a key the page reports.
        self.display.press_keys(win, "x")
        wait_until(lambda: "x" in self.reported("/key"), 30, what="the page's key")
        self.assertEqual({s["summary"] for s in self.desktop.shown}, {"Pedido nuevo"})
        self.assertEqual(self.reported("/frame-shown"), [])
        self.assertIsNone(proc.poll())

    def test_a_partners_page_in_the_window_is_refused(self):
        # The payment partner's page shows in the window (an in-app address), but is not ours.
        self.site.page("/dashboard/", "<!doctype html><title>Panel</title><script>"
                       "location = 'https://stripe.com/pay';</script>")
        self.site.page("/pay", PAGE.replace('<iframe src="https://stripe.com/frame" '
                                            'style="width:300px;height:100px"></iframe>', ""))
        proc = self.start_logged()
        win = self.wait_window(proc)
        wait_until(lambda: self.reported("/geo"), 60, what="the partner's page")
        wait_until(lambda: self.reported("/permission") or self.display.press_keys(win, "p"), 60,
                   interval=1, what="the permission answer")
        self.assertEqual(self.reported("/permission")[:1], ["denied"])
        self.display.press_keys(win, "n")
        self.display.press_keys(win, "x")
        wait_until(lambda: "x" in self.reported("/key"), 30, what="the page's key")
        self.assertEqual(self.desktop.shown, [])
        self.assertIsNone(proc.poll())

    def test_a_page_may_not_flood_the_desktop(self):
        self.site.page("/dashboard/", PAGE)
        self.site.page("/frame", "")
        proc = self.start_logged()
        win = self.wait_window(proc)
        self.grant(win)
        for _ in range(8):
            self.display.press_keys(win, "n")
        wait_until(lambda: len([l for l in self.log if "notification refused: too many" in l]) == 3,
                   30, what="the refusals")
        wait_until(lambda: len(self.desktop.shown) == 5, 30, what="five notifications")
        # Ordered after them: a key the page reports.
        self.display.press_keys(win, "x")
        wait_until(lambda: "x" in self.reported("/key"), 30, what="the page's key")
        self.assertEqual(len(self.desktop.shown), 5)
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
