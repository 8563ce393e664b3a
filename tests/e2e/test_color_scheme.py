"""The window follows the desktop's light/dark preference from the settings portal."""

import time

from fake_portal import FakeSettingsPortal
from harness import E2ETestCase, wait_until

DARK_QUERY = "return matchMedia('(prefers-color-scheme: dark)').matches"


class ColorSchemeTest(E2ETestCase):
    def test_portal_dark_then_setting_changed_to_light(self):
        portal = FakeSettingsPortal(color_scheme=1)
        self.addCleanup(portal.close)
        wd = self.webdriver()
        wait_until(lambda: wd.execute(DARK_QUERY), 30, what="dark theme from the portal")
        self.assertIn(("org.freedesktop.appearance", "color-scheme"), portal.reads)

        # Other keys, and the same key under another namespace, are ignored; the colour-scheme key to 0 turns it back.
        portal.change("org.freedesktop.appearance", "contrast", 0)
        portal.change("org.example.other", "color-scheme", 0)
        time.sleep(0.5)
        self.assertTrue(wd.execute(DARK_QUERY))
        portal.change("org.freedesktop.appearance", "color-scheme", 0)
        wait_until(lambda: not wd.execute(DARK_QUERY), 30, what="light theme after the change")

    def test_without_portal_nothing_changes_and_nothing_fails(self):
        wd = self.webdriver()
        self.assertEqual(wd.title, "Panel")
        self.assertFalse(wd.execute(DARK_QUERY))
