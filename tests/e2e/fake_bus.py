"""A fake D-Bus service on the test's private session bus, served from a thread of its own:
subclasses give the name, the object path, the introspection XML and `_call`."""

import threading

from gi.repository import Gio, GLib


class FakeService:
    BUS_NAME = ""
    PATH = ""
    XML = ""
    # A service an earlier test left on the bus (its name not yet released) gives way.
    OWNER_FLAGS = Gio.BusNameOwnerFlags.REPLACE | Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT

    def __init__(self):
        self.loop = GLib.MainLoop(GLib.MainContext.new())
        self._ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self._ready.wait(10):
            raise RuntimeError(f"fake {self.BUS_NAME} did not start")

    def _run(self):
        ctx = self.loop.get_context()
        ctx.push_thread_default()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(self.XML).interfaces[0]
        self.reg = self.bus.register_object(self.PATH, info, self._call, None, None)
        self.owner = Gio.bus_own_name_on_connection(self.bus, self.BUS_NAME, self.OWNER_FLAGS,
                                                    lambda *a: self._ready.set(), None)
        self.loop.run()

    def _call(self, conn, sender, path, iface, method, params, invocation):
        raise NotImplementedError

    def emit(self, iface, signal, value):
        self.bus.emit_signal(None, self.PATH, iface, signal, value)
        self.bus.flush_sync(None)

    def close(self):
        Gio.bus_unown_name(self.owner)
        self.bus.unregister_object(self.reg)
        self.loop.quit()
        self.thread.join(5)
