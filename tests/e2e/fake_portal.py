"""A fake XDG desktop portal on the private session bus: the Settings interface's colour scheme."""

from gi.repository import GLib

from fake_bus import FakeService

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


class FakeSettingsPortal(FakeService):
    BUS_NAME, PATH, XML = BUS_NAME, PATH, XML

    def __init__(self, color_scheme):
        self.color_scheme = color_scheme
        self.reads = []
        super().__init__()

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
        self.emit(IFACE, "SettingChanged",
                  GLib.Variant("(ssv)", (namespace, key, GLib.Variant("u", value))))
