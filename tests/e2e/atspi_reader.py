"""Reads an app's accessible tree for a test, on the session bus it is started with (one private
bus, and so one accessibility bus, per app). Commands on standard input, one JSON answer a line:
  names PID          -> the accessible names of the app's shown nodes, outside web content
  center PID NAME    -> [x, y], the screen middle of the node named NAME, or null
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 40


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in reversed(range(desktop.get_child_count())):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def nodes(pid):
    out = []

    def walk(node, depth):
        if node is None or depth > MAX_DEPTH:
            return
        try:
            node.clear_cache()
            role = node.get_role_name()
            name = node.get_name() or ""
            showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
            count = node.get_child_count()
        except Exception:
            return
        if not showing and depth > 1:
            return
        out.append((name, node))
        if role == "document web":
            return  # the page's own tree
        for i in range(count):
            try:
                walk(node.get_child_at_index(i), depth + 1)
            except Exception:
                continue

    walk(app_of(pid), 0)
    return out


def main():
    # Starts the accessibility bus and its registry before the app looks for them.
    Atspi.get_desktop(0).get_child_count()
    print(json.dumps("ready"), flush=True)
    for line in sys.stdin:
        words = line.rstrip("\n").split(" ", 2)
        answer = None
        try:
            if words[0] == "names":
                answer = [n for n, _ in nodes(int(words[1])) if n]
            elif words[0] == "center":
                for n, node in nodes(int(words[1])):
                    if n == words[2]:
                        e = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
                        answer = [e.x + e.width // 2, e.y + e.height // 2]
                        break
        except Exception as e:  # a node that went away mid-walk: the next poll asks again
            answer = None if words[0] == "center" else []
            print(f"atspi_reader: {e}", file=sys.stderr)
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
