"""Only real input opens the desktop: pages that fake a gesture, reload themselves or bounce
between in-app pages reach the launcher at most three times a minute and only with web
addresses, and one real click hands off exactly one address. Driven by real input (XTest) on the
real binary, without WebDriver, whose own input would blur what counts as the user's."""

from harness import FAIL_SCHEME_REQUESTS, E2ETestCase, wait_until

# Two large links at fixed places: the page's own (#go) and the test's sentinel. Clicking the
# sentinel is the last thing each test does, so "nothing else went out" is read from the
# launcher log in order.
LINKS = """<!doctype html><title>Panel</title><body style="margin:0">
<a id=go href="https://outside.test/clicked"
   style="position:fixed;left:0;top:0;width:300px;height:200px;background:#cde">go</a>
<a id=sentinel href="https://outside.test/sentinel"
   style="position:fixed;left:400px;top:0;width:300px;height:200px;background:#edc">s</a>
"""
GO = (150, 100)
SENTINEL = (550, 100)
WEB = ("xdg-open https:", "xdg-open http:", "xdg-open mailto:", "xdg-open tel:")

# Answers delivered by evaluating script in the page used to count as the user's gesture. The
# page makes its scheme requests fail so that the bridge answers over the message channel, asks
# for a refused command, and navigates from the refusal handler, from a hooked console.error and
# from the error callback of a malformed message, cycling through non-web and web schemes.
FORGED = LINKS + "<script>" + FAIL_SCHEME_REQUESTS + """
const targets = ['ssh://evil.test/s', 'smb://evil.test/m', 'https://outside.test/f'];
let n = 0;
const out = () => { location.href = targets[n % 3] + n; n++; };
console.error = out;
const b = window.__LUMETO_BRIDGE__;
const round = setInterval(() => {
  b.invoke('plugin:opener|open_url', {url: 'https://outside.test/x'}).catch(out);
  if (key) {
    // Malformed: the host refuses it unparsed and answers through the error callback.
    const error = b.registerCallback(out, true);
    window.ipc.postMessage('{"__invokeKey":"' + key + '","callback":1,"error":' + error +
                           ',"cmd":[[[');
  }
  realFetch('/tick');
  if (n >= 30) { clearInterval(round); realFetch('/done'); }
}, 100);
realFetch('/ready');
</script>"""

# A page that hands off one address and reloads itself 0.3 s later, twenty times.
RELOADING = LINKS + """<script>
const n = Number(localStorage.n || 0);
localStorage.n = n + 1;
fetch('/ready');
if (n < 20) {
  location.href = 'https://outside.test/r' + n;
  setTimeout(() => location.reload(), 300);
} else {
  fetch('/done');
}
</script>"""

# Two in-app pages that link to each other, each handing off one address on the way.
PING = LINKS + """<script>
const n = Number(localStorage.n || 0);
localStorage.n = n + 1;
fetch('/ready');
if (n < 20) {
  location.href = 'https://outside.test/{side}' + n;
  setTimeout(() => location.href = '/{other}/', 300);
} else {
  fetch('/done');
}
</script>"""

# One real click on #go, after which the page clicks twenty outside links, 150 ms apart.
CLICK_CHAIN = LINKS + """<div id=more></div><script>
for (let i = 0; i < 20; i++) {
  const a = document.createElement('a');
  a.href = (i % 2 ? 'smb://evil.test/k' : 'https://outside.test/k') + i;
  document.getElementById('more').append(a);
}
document.getElementById('go').addEventListener('click', () => {
  const links = [...document.querySelectorAll('#more a')];
  links.forEach((a, i) => setTimeout(() => {
    a.click();
    if (i == links.length - 1) setTimeout(() => fetch('/done'), 150);
  }, 150 * (i + 1)));
});
fetch('/ready');
</script>"""


# The main window's page when the pages under test are shown in a child window: one large
# target="_blank" link where #go is, which the user clicks.
OPENER = """<!doctype html><title>Panel</title><body style="margin:0">
<a target=_blank href="/hija/"
   style="position:fixed;left:0;top:0;width:300px;height:200px;background:#cde">hija</a>
<script>requestAnimationFrame(() => requestAnimationFrame(() => fetch('/opener-ready')))</script>"""


class GestureTest(E2ETestCase):
    in_child = False  # the pages under test in a child window the user opened

    def count(self, path):
        return sum(1 for r in self.site.requests if r[2] == path)

    def run_page(self, pages, click_go=False):
        """Starts the app on `pages`, waits for the page's /done (after a real click on #go when
        asked), then clicks the sentinel; returns the launcher calls before the sentinel."""
        self.launchers.install("xdg-open")
        if self.in_child:
            # The dashboard's part is played by /hija/, shown in the child window.
            pages = {path.replace("/dashboard/", "/hija/"): html.replace("/dashboard/", "/hija/")
                     for path, html in pages.items()}
            pages["/dashboard/"] = OPENER
        for path, html in pages.items():
            self.site.page(path, html)
        proc = self.start_logged()
        win = self.wait_window(proc)
        if self.in_child:
            wait_until(lambda: self.count("/opener-ready") >= 1, 60, what="the opener page")
            self.display.click(win, *GO)
            title = "lumeto.es - Lumeto Pro Desktop"
            win = wait_until(lambda: self.display.windows_titled(title), 60,
                             what="the child window")[0]
        wait_until(lambda: self.count("/ready") >= 1, 60, what="the page")
        if click_go:
            self.display.click(win, *GO)
        try:
            wait_until(lambda: self.count("/done") >= 1, 90, what="the page's end")
        except AssertionError:
            open("/tmp/gesture-log.txt", "w").write("".join(self.log) + "\nREQ " + repr(self.site.requests))
            raise AssertionError(
                f"the page did not end: {self.count('/tick')} rounds, requests "
                f"{sorted({(r[1], r[2]) for r in self.site.requests})[:40]}, launcher "
                f"{self.launchers.calls()}, our log {self.ours('')[-30:]}") from None
        self.display.click(win, *SENTINEL)
        calls = wait_until(lambda: any(c.endswith("/sentinel") for c in self.launchers.calls())
                           and self.launchers.calls(), 30, what="the sentinel")
        self.assertEqual(calls[-1], "xdg-open https://outside.test/sentinel")
        return calls[:-1]

    def assert_few_web_hand_offs(self, before):
        self.assertTrue(all(c.startswith(WEB) for c in before), before)
        self.assertLessEqual(len(before), 3, before)

    def test_forged_gestures_hand_off_no_more_than_one_web_address(self):
        before = self.run_page({"/dashboard/": FORGED})
        self.assert_few_web_hand_offs(before)
        # One document: its one hand-off without input, the first web address it tried.
        self.assertEqual(len(before), 1, before)

    def test_a_page_that_reloads_itself_reaches_the_launcher_at_most_three_times(self):
        self.assert_few_web_hand_offs(self.run_page({"/dashboard/": RELOADING}))

    def test_two_in_app_pages_linking_to_each_other_reach_it_at_most_three_times(self):
        self.assert_few_web_hand_offs(self.run_page({
            "/dashboard/": PING.replace("{side}", "a").replace("{other}", "b"),
            "/b/": PING.replace("{side}", "b").replace("{other}", "dashboard")}))

    def test_one_real_click_hands_off_exactly_the_clicked_link(self):
        before = self.run_page({"/dashboard/": CLICK_CHAIN}, click_go=True)
        self.assertEqual(before, ["xdg-open https://outside.test/clicked"])


class ChildWindowGestureTest(GestureTest):
    """The same pages in a child window: the same rules, with the child's own budget."""
    in_child = True

