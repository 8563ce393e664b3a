"""A drag source for the drag tests: a small window at a given place on the display that offers
the given targets and data when dragged. It prints "ready" once its window is on screen.

    drag_source.py X Y TARGET=DATA [TARGET=DATA ...]
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    offers = dict(arg.split("=", 1) for arg in sys.argv[3:])
    win = Gtk.Window(title="drag source")
    win.set_default_size(120, 80)
    win.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    win.add(box)
    targets = [Gtk.TargetEntry.new(t, Gtk.TargetFlags.OTHER_APP, i) for i, t in enumerate(offers)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets,
                        Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)

    def on_get(_widget, _context, selection, info, _time):
        target, data = list(offers.items())[info]
        if target == "text/uri-list":
            selection.set_uris(data.split("\n"))
        else:
            selection.set(selection.get_target(), 8, data.encode())

    box.connect("drag-data-get", on_get)
    box.connect("drag-end", lambda *_: print("ended", flush=True))

    def on_mapped(*_):
        # Reported once the server has the window, so the test's pointer lands on it.
        GLib.timeout_add(200, lambda: print("ready", flush=True) and False)

    win.connect("map-event", on_mapped)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
