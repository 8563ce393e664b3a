"""A fake desktop notification service (org.freedesktop.Notifications) on the test's private
session bus: it records every Notify call and can act as the user clicking a notification."""

import threading

from gi.repository import Gio, GLib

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


class FakeNotifications:
    def __init__(self):
        self.shown = []  # dicts: id, app_name, app_icon, summary, body, actions, hints
        self.closed = []
        self.loop = GLib.MainLoop(GLib.MainContext.new())
        self._ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self._ready.wait(10):
            raise RuntimeError("fake notification service did not start")

    def _run(self):
        ctx = self.loop.get_context()
        ctx.push_thread_default()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.reg = self.bus.register_object(PATH, info, self._call, None, None)
        # A service an earlier test left on the bus (its name not yet released) gives way.
        self.owner = Gio.bus_own_name_on_connection(
            self.bus, BUS_NAME,
            Gio.BusNameOwnerFlags.REPLACE | Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT,
            lambda *a: self._ready.set(), None)
        self.loop.run()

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
        self.bus.emit_signal(None, PATH, IFACE, "ActionInvoked",
                             GLib.Variant("(us)", (notification_id, "default")))
        self.bus.flush_sync(None)

    def close(self):
        Gio.bus_unown_name(self.owner)
        self.bus.unregister_object(self.reg)
        self.loop.quit()
        self.thread.join(5)
