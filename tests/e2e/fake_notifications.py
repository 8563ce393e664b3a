"""A fake desktop notification service (org.freedesktop.Notifications) on the test's private
session bus: it records every Notify call and can act as the user clicking a notification."""

from gi.repository import GLib

from fake_bus import FakeService

BUS_NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
XML = f"""
<node>
  <interface name="{IFACE}">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>"""


class FakeNotifications(FakeService):
    BUS_NAME, PATH, XML = BUS_NAME, PATH, XML

    def __init__(self):
        self.shown = []  # dicts: id, app_name, app_icon, summary, body, actions, hints
        self.closed = []
        super().__init__()

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app_name, _, icon, summary, body, actions, hints, _ = params.unpack()
            n = {"id": len(self.shown) + 1, "app_name": app_name, "app_icon": icon,
                 "summary": summary, "body": body, "actions": actions, "hints": hints}
            self.shown.append(n)
            invocation.return_value(GLib.Variant("(u)", (n["id"],)))
        elif method == "CloseNotification":
            self.closed.append(params.unpack()[0])
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "test", "1", "1.2")))

    def click(self, notification_id):
        """What the desktop sends when the user clicks the notification."""
        self.emit(IFACE, "ActionInvoked", GLib.Variant("(us)", (notification_id, "default")))
