"""The window follows the desktop's light/dark preference from the settings portal."""


from fake_portal import FakeSettingsPortal
from harness import E2ETestCase, wait_until

DARK_QUERY = "return matchMedia('(prefers-color-scheme: dark)').matches"

# Reports the colour scheme the page sees at load and at every change.
REPORTING_PAGE = """<!doctype html><title>Panel</title><script>
const dark = matchMedia('(prefers-color-scheme: dark)');
const report = () => fetch('/esquema?oscuro=' + dark.matches);
report();
dark.addEventListener('change', report);
</script>"""


class ColorSchemeTest(E2ETestCase):
    def seen(self):
        return [r[2].split("=", 1)[1] for r in self.site.requests if r[2].startswith("/esquema?")]

    def test_portal_dark_then_setting_changed_to_light(self):
        self.site.page("/dashboard/", REPORTING_PAGE)
        portal = FakeSettingsPortal(color_scheme=1)
        self.addCleanup(portal.close)
        proc = self.start_logged()
        self.wait_window(proc)

        def applied():
            # Every scheme the app applies is one line of our log, in order.
            return [l.split("colour scheme: ", 1)[1].strip() for l in self.ours("colour scheme: ")]
        wait_until(lambda: self.seen()[-1:] == ["true"], 30, what="dark theme from the portal")
        self.assertIn(("org.freedesktop.appearance", "color-scheme"), portal.reads)

        # Other keys, and the same key under another namespace, are ignored; the colour-scheme
        # key to 0 turns it back. The signals arrive in order, so once the last one has been
        # applied the others have been handled too.
        portal.change("org.freedesktop.appearance", "contrast", 0)
        portal.change("org.example.other", "color-scheme", 0)
        portal.change("org.freedesktop.appearance", "color-scheme", 0)
        wait_until(lambda: self.seen()[-1:] == ["false"], 30, what="light theme after the change")
        wait_until(lambda: applied()[-1:] == ["light"], 30, what="the change in our log")
        self.assertEqual(applied(), ["dark", "light"])

    def test_without_portal_nothing_changes_and_nothing_fails(self):
        wd = self.webdriver()
        self.assertEqual(wd.title, "Panel")
        self.assertFalse(wd.execute(DARK_QUERY))
