"""A fake XDG desktop portal on the private session bus: the Settings interface's colour scheme."""

import threading

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
XML = f"""
<node>
  <interface name="{IFACE}">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>"""


class FakeSettingsPortal:
    def __init__(self, color_scheme):
        self.color_scheme = color_scheme
        self.reads = []
        self.loop = GLib.MainLoop(GLib.MainContext.new())
        self._ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self._ready.wait(10):
            raise RuntimeError("fake portal did not start")

    def _run(self):
        ctx = self.loop.get_context()
        ctx.push_thread_default()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.reg = self.bus.register_object(PATH, info, self._call, None, None)
        Gio.bus_own_name_on_connection(self.bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: self._ready.set(), None)
        self.loop.run()

    def _call(self, conn, sender, path, iface, method, params, invocation):
        ns, key = params.unpack()
        self.reads.append((ns, key))
        if ns == "org.freedesktop.appearance" and key == "color-scheme":
            # Real portals answer with the value wrapped twice.
            inner = GLib.Variant("v", GLib.Variant("u", self.color_scheme))
            invocation.return_value(GLib.Variant("(v)", (inner,)))
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "not found")

    def change(self, namespace, key, value):
        self.bus.emit_signal(None, PATH, IFACE, "SettingChanged",
                             GLib.Variant("(ssv)", (namespace, key, GLib.Variant("u", value))))
        self.bus.flush_sync(None)

    def close(self):
        self.bus.unregister_object(self.reg)
        self.loop.quit()
        self.thread.join(5)
