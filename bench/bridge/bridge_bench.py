"""Bridge benchmark, from one of our own local pages (the test-only local view): the round trip
of "plugin:app|version" over the ipc scheme and over the message path (median and 99th
percentile), the throughput of a 10 MiB raw result over the scheme and through the channel, and
the app process's peak memory for a refused 128 MiB remote body and an accepted 32 MiB local one.

The scheme's round trip is set beside the engine's own floor, measured in the same run: a bare
GTK + WebKitGTK view (bench_bare_scheme) whose custom scheme answers the same request at once.
The two take turns, and the goal is what the bridge adds to the floor; the floor itself is not
ours and moves with the machine's load (its median went from 0.45 to 1.9 ms on one four-core
virtual machine whose other cores were idle or busy).
Runs inside tests/e2e/sandbox; the timing happens in the page with performance.now().
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import harness  # noqa: E402
from goals import Goals  # noqa: E402
import webdriver  # noqa: E402

ROUND_TRIPS = int(os.environ.get("LUMETO_BENCH_ROUND_TRIPS", "4000"))
BATCH = 20
# The scheme's round trip and the bare view's take this many turns each, of TURN_CALLS calls.
TURNS = int(os.environ.get("LUMETO_BENCH_TURNS", "160"))
TURN_CALLS = 100
# What the bridge may add to the bare view's round trip (about 0.2 ms on a four-core virtual
# machine, 0.35 ms at worst with its other cores loaded).
OVER_FLOOR_MS = 0.4
TRANSFERS = int(os.environ.get("LUMETO_BENCH_TRANSFERS", "10"))

# Keeps the invoke key the page's own scheme requests carry, and can make the scheme fail for
# every request but the channel fetch.
SPY = """
const realFetch = window.fetch;
window.fetch = (url, init) => {
  const address = String(url);
  if (address.startsWith('ipc://')) {
    window.__invokeKey = new Headers(init && init.headers).get('Lumeto-Invoke-Key');
    if (window.__blockScheme && !address.includes(encodeURIComponent('plugin:__channel__|fetch')))
      return Promise.reject(new TypeError('blocked by the benchmark'));
  }
  return realFetch(url, init);
};
"""

# The page's clock ticks in whole milliseconds, so each sample is the mean of a batch of calls.
# `viaBridge`: through the bridge's invoke; otherwise the page's own fetch of the same shape (the
# method, body and headers the bridge sends), which is what the bare view answers.
ROUND_TRIP = """
const [count, batch, viaBridge, warm, done] = arguments;
const bridge = window.__LUMETO_BRIDGE__;
const headers = {'Content-Type': 'application/json', 'Lumeto-Callback': '1', 'Lumeto-Error': '2',
                 'Lumeto-Invoke-Key': 'x'.repeat(20)};
const call = viaBridge
    ? () => bridge.invoke('plugin:app|version')
    : () => fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'),
                  {method: 'POST', body: '{}', headers}).then(r => r.json());
(async () => {
  for (let i = 0; i < warm; i++) await call();
  const times = [];
  for (let i = 0; i < count / batch; i++) {
    const t = performance.now();
    for (let j = 0; j < batch; j++) await call();
    times.push((performance.now() - t) / batch);
  }
  done({times});
})().catch(e => done({err: String(e)}));
"""

# A 1280 x 2048 image is 10 MiB of RGBA. The page makes it from a small PNG drawn on a canvas,
# so only the answer is large.
TRANSFER = """
const [count, viaChannel, done] = arguments;
const bridge = window.__LUMETO_BRIDGE__;
function rgbaOverMessages(rid) {
  return new Promise((resolve, reject) => {
    const callback = bridge.registerCallback(resolve, true);
    const error = bridge.registerCallback(reject, true);
    window.ipc.postMessage(JSON.stringify({__invokeKey: window.__invokeKey,
        cmd: 'plugin:image|rgba', callback, error, payload: {rid},
        options: {customProtocolIpcBlocked: false}}));
  });
}
(async () => {
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 2048;
  canvas.getContext('2d').fillRect(10, 10, 100, 100);
  const png = await new Promise(r => canvas.toBlob(r, 'image/png'));
  const rid = await bridge.invoke('plugin:image|from_bytes',
                                  new Uint8Array(await png.arrayBuffer()));
  let bytes = 0;
  const t = performance.now();
  for (let i = 0; i < count; i++) {
    const answer = viaChannel ? await rgbaOverMessages(rid)
                              : await bridge.invoke('plugin:image|rgba', {rid});
    bytes += answer.byteLength;
  }
  done({bytes, ms: performance.now() - t});
})().catch(e => done({err: String(e)}));
"""


# Peak memory of the app process around one large request: a body the host refuses (wrong key,
# from a remote page) and one it accepts (raw bytes to a local command).
BIG_POST = """
const [mib, key, done] = arguments;
const body = new Uint8Array(mib * 1024 * 1024);
const headers = {'Content-Type': 'application/octet-stream', 'Lumeto-Callback': '1',
                 'Lumeto-Error': '2', 'Lumeto-Invoke-Key': key || 'x'.repeat(20)};
const sent = key ? window.__LUMETO_BRIDGE__.invoke('plugin:image|from_bytes', body)
                 : fetch('ipc://localhost/' + encodeURIComponent('plugin:image|from_bytes'),
                         {method: 'POST', body, headers});
// An answer of either kind counts as answered (raw bytes are no image: an error answer).
sent.then(() => done('answered'), (e) => done(key ? 'answered' : 'refused'));
"""


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def measure_memory(wd, pid, label, mib, key):
    """Prints the app's resident size before, its peak during, and its size after one request."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the current size
    before = status_kib(pid, "VmRSS")
    outcome = wd.execute_async(BIG_POST, mib, key)
    time.sleep(1.0)
    peak, after = status_kib(pid, "VmHWM"), status_kib(pid, "VmRSS")
    print(f"  {label:34} body {mib:4} MiB  {outcome:8}  app peak +{(peak - before) / 1024:7.1f} MiB"
          f"   after +{(after - before) / 1024:7.1f} MiB")


def app_pid(driver):
    return harness.wait_until(lambda: harness.children_of(driver.pid)[0:1], 20, what="the app")[0]


def memory(build, env):
    print("app process memory around one large bridge request (peak and after, over the size "
          "before)")
    site = harness.Site()
    site.page("/dashboard/", "<!doctype html><title>Panel</title><h1>Panel</h1>")
    driver, address = harness.start_webdriver_service(env)
    try:
        wd = webdriver.Session(address, os.path.join(build, "lumeto-desktop"), timeout=600)
        wd.set_timeouts(600000)
        harness.wait_until(lambda: wd.title == "Panel", 30, what="the remote page")
        measure_memory(wd, app_pid(driver), "refused (remote page, wrong key)", 128, None)
        wd.quit()
    finally:
        driver.kill()
        driver.wait()
        site.close()
    driver, address = harness.start_webdriver_service(env)
    try:
        wd = webdriver.Session(address, os.path.join(build, "lumeto-local-view"), timeout=600)
        wd.set_timeouts(600000)
        harness.wait_until(lambda: wd.title == "Lumeto Pro Desktop", 30, what="the local page")
        wd.execute(SPY)
        wd.execute_async(ROUND_TRIP, 20, 10, True, 50)  # the key, and a warm bridge
        key = wd.execute("return window.__invokeKey")
        measure_memory(wd, app_pid(driver), "accepted (local page, raw bytes)", 32, key)
        wd.quit()
    finally:
        driver.kill()
        driver.wait()


def median_and_p99(times):
    times = sorted(times)
    return times[len(times) // 2], times[int(len(times) * 0.99)]


def over_floor(floor_turns, our_turns):
    """The median of the differences between each batch of ours and each of the bare view's in
    the same turn."""
    return statistics.median(ours - bare for floor_turn, our_turn in zip(floor_turns, our_turns)
                             for ours in our_turn for bare in floor_turn)


def round_trips(wd, count, via_bridge, warm=50):
    """The per-call times of `count` calls in batches, from the page of `wd`, after `warm` calls
    that are not timed."""
    r = wd.execute_async(ROUND_TRIP, count, BATCH, via_bridge, warm)
    if "err" in r:
        raise SystemExit(f"round trip: {r['err']}")
    return r["times"]


def open_session(env, binary, args, title, what):
    driver, address = harness.start_webdriver_service(env)
    try:
        wd = webdriver.Session(address, binary, args, timeout=600)
        wd.set_timeouts(600000)
        harness.wait_until(lambda: wd.title == title, 30, what=what)
    except BaseException:
        driver.kill()
        driver.wait()
        raise
    return driver, wd


def close_session(driver, wd):
    try:
        wd.quit()
    finally:
        driver.kill()
        driver.wait()


def main():
    build = os.environ["LUMETO_BUILD_DIR"]
    goals = Goals("bridge benchmark")
    display = harness.Xvfb()
    home = "/tmp/lumeto-bench-home"
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               NO_AT_BRIDGE="1", LUMETO_WEBVIEW_AUTOMATION="true")
    sessions = []
    try:
        sessions.append(open_session(env, os.path.join(build, "bench_bare_scheme"), ["--sandbox"],
                                     "Bare scheme", "the bare view's page"))
        bare = sessions[-1][1]
        sessions.append(open_session(env, os.path.join(build, "lumeto-local-view"), [],
                                     "Lumeto Pro Desktop", "the local page"))
        wd = sessions[-1][1]
        # The splash logo's endless pulse keeps software rendering busy on a virtual display and
        # would be measured instead of the bridge.
        wd.execute("document.querySelector('img.logo').style.animation = 'none'")

        # The two sides take turns, so that a slow spell of the machine falls on both.
        print(f"bridge round trip of plugin:app|version, per call in batches of {BATCH}: the ipc "
              f"scheme and the bare view's scheme in {TURNS} turns of {TURN_CALLS} calls each, "
              f"the message path in {ROUND_TRIPS} calls")
        floor_turns, scheme_turns = [], []
        for turn in range(TURNS):
            warm = 50 if turn == 0 else 10
            floor_turns.append(round_trips(bare, TURN_CALLS, False, warm))
            scheme_turns.append(round_trips(wd, TURN_CALLS, True, warm))
        close_session(*sessions.pop(0))
        # Only now: the spy reads the headers of every scheme request, which the bare view's
        # requests do not pay.
        wd.execute(SPY)
        transfer_scheme = wd.execute_async(TRANSFER, TRANSFERS, False)
        transfer_channel = wd.execute_async(TRANSFER, TRANSFERS, True)
        wd.execute("window.__blockScheme = true")
        message = round_trips(wd, ROUND_TRIPS, True)
        floor = [t for turn in floor_turns for t in turn]
        scheme = [t for turn in scheme_turns for t in turn]
        for name, times in [("bare view's scheme", floor), ("ipc scheme", scheme),
                            ("message path", message)]:
            median, p99 = median_and_p99(times)
            print(f"  {name:19} median {median:.3f} ms   p99 {p99:.3f} ms")
        # What the engine takes for a custom scheme's round trip is not ours to make faster, and
        # moves with the machine's load; what the bridge adds to it is ours. Batches are compared
        # within their turn only, which leaves out most of the load's swings between turns.
        goals.under("ipc scheme round trip over the bare view's (median within a turn)",
                    over_floor(floor_turns, scheme_turns), OVER_FLOOR_MS, "ms")
        print(f"10 MiB raw result, {TRANSFERS} transfers")
        for name, r in [("ipc scheme", transfer_scheme), ("channel", transfer_channel)]:
            if "err" in r:
                raise SystemExit(f"{name}: {r['err']}")
            print(f"  {name:13} {r['bytes'] / 1e6 / (r['ms'] / 1000):8.1f} MB/s")
        close_session(*sessions.pop())
        memory(build, env)
    finally:
        for session in sessions:
            close_session(*session)
        display.close()
    goals.finish()


if __name__ == "__main__":
    main()
