"""Spell checking in the page's text fields: a misspelt Spanish word gets the engine's
suggestions in the context menu, read from the screen through the accessibility bus (AT-SPI)."""

from harness import Accessible, E2ETestCase, wait_until

PAGE = """<!doctype html><title>Panel</title>
<textarea id="t" spellcheck="true" lang="es"
  style="position:absolute;left:20px;top:20px;width:400px;height:80px;font-size:20px"></textarea>
<script>
t.addEventListener("focus", () => fetch("/focused"), {once: true});
t.addEventListener("input", () => fetch("/typed?" + encodeURIComponent(t.value)));
onload = () => fetch("/ready");
</script>"""


class SpellingTest(E2ETestCase):
    def requests(self, path):
        return [r[2] for r in self.site.requests if r[2].split("?")[0] == path]

    def test_a_misspelt_spanish_word_gets_a_suggestion(self):
        self.site.page("/dashboard/", PAGE)
        # With the accessibility bridge, unlike most other tests.
        a11y = Accessible(self)
        proc = self.start_logged(**a11y.env())
        a11y.pid = proc.pid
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
        wait_until(lambda: "prueba" in a11y.names(), 30, what="the suggestion on AT-SPI")
        self.display.press_keys(win, "Escape")
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
