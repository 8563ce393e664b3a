"""Spell checking in the page's text fields: a misspelt Spanish word gets the engine's
suggestions in the context menu, read from the screen through the accessibility bus (AT-SPI)."""

import os
import subprocess

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import E2ETestCase, wait_until  # noqa: E402


def start_accessibility_bus(test):
    """A private accessibility bus with its registry, for the app and this test to meet on;
    returns its address (AT_SPI_BUS_ADDRESS)."""
    bus = subprocess.Popen(["dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/"
                            "accessibility.conf", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           start_new_session=True)
    test.addCleanup(lambda: (bus.kill(), bus.wait(10), bus.stdout.close()))
    address = bus.stdout.readline().strip()
    env = test.env(AT_SPI_BUS_ADDRESS=address, NO_AT_BRIDGE=None)
    registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    test.addCleanup(lambda: (registry.kill(), registry.wait(10)))
    os.environ["AT_SPI_BUS_ADDRESS"] = address
    return address

PAGE = """<!doctype html><title>Panel</title>
<textarea id="t" spellcheck="true" lang="es"
  style="position:absolute;left:20px;top:20px;width:400px;height:80px;font-size:20px"></textarea>
<script>
t.addEventListener("focus", () => fetch("/focused"), {once: true});
t.addEventListener("input", () => fetch("/typed?" + encodeURIComponent(t.value)));
onload = () => fetch("/ready");
</script>"""


def menu_items(pid):
    """The names of the menu items the app with `pid` shows, through AT-SPI."""
    out = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue

        def walk(node, depth):
            if node is None or depth > 30:
                return
            try:
                role = node.get_role()
                if role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM):
                    states = node.get_state_set()
                    if states.contains(Atspi.StateType.SHOWING):
                        out.append(node.get_name())
                for j in range(min(node.get_child_count(), 200)):
                    walk(node.get_child_at_index(j), depth + 1)
            except gi.repository.GLib.Error:
                return
        walk(app, 0)
    return out


class SpellingTest(E2ETestCase):
    def requests(self, path):
        return [r[2] for r in self.site.requests if r[2].split("?")[0] == path]

    def test_a_misspelt_spanish_word_gets_a_suggestion(self):
        self.site.page("/dashboard/", PAGE)
        # With the accessibility bridge, unlike the other tests.
        address = start_accessibility_bus(self)
        proc = self.start_logged(NO_AT_BRIDGE=None, AT_SPI_BUS_ADDRESS=address)
        win = self.wait_window(proc)
        wait_until(lambda: self.requests("/ready"), 60, what="the page")
        wait_until(lambda: [l for l in self.log if "spell checking on: es_ES" in l], 30,
                   what="spell checking")
        wait_until(lambda: self.requests("/focused") or self.display.click(win, 200, 60), 30,
                   interval=1, what="the field to take the focus")
        for letter in "pruega ":
            self.display.press_keys(win, "space" if letter == " " else letter)
        wait_until(lambda: "/typed?pruega%20" in self.requests("/typed"), 30, what="the typing")
        # Right on the word: the menu offers the dictionary's corrections.
        wait_until(lambda: self.display.popups() or self.display.click(win, 40, 35, button=3),
                   30, interval=2, what="the context menu")
        items = wait_until(lambda: menu_items(proc.pid), 30, what="the menu's items on AT-SPI")
        self.assertIn("prueba", items)
        self.display.press_keys(win, "Escape")
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
