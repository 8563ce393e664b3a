"""Bridge benchmark, from one of our own local pages (the test-only local view): the round trip
of "plugin:app|version" over the ipc scheme and over the message path (median and 99th
percentile), the throughput of a 10 MiB raw result over the scheme and through the channel, and
the app process's peak memory for a refused 128 MiB remote body and an accepted 32 MiB local one.
Runs inside tests/e2e/sandbox; the timing happens in the page with performance.now().
"""

import os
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
ROUND_TRIP = """
const [count, batch, done] = arguments;
const bridge = window.__LUMETO_BRIDGE__;
(async () => {
  for (let i = 0; i < 50; i++) await bridge.invoke('plugin:app|version');  // warm-up
  const times = [];
  for (let i = 0; i < count / batch; i++) {
    const t = performance.now();
    for (let j = 0; j < batch; j++) await bridge.invoke('plugin:app|version');
    times.push((performance.now() - t) / batch);
  }
  times.sort((a, b) => a - b);
  done({median: times[Math.floor(times.length / 2)],
        p99: times[Math.floor(times.length * 0.99)]});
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
        wd.execute_async(ROUND_TRIP, 20, 10)  # the key, and a warm bridge
        key = wd.execute("return window.__invokeKey")
        measure_memory(wd, app_pid(driver), "accepted (local page, raw bytes)", 32, key)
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
    driver, address = harness.start_webdriver_service(env)
    try:
        wd = webdriver.Session(address, os.path.join(build, "lumeto-local-view"), timeout=600)
        wd.set_timeouts(600000)
        harness.wait_until(lambda: wd.title == "Lumeto Pro Desktop", 30, what="the local page")
        wd.execute(SPY)
        # The splash logo's endless pulse keeps software rendering busy on a virtual display and
        # would be measured instead of the bridge.
        wd.execute("document.querySelector('img.logo').style.animation = 'none'")

        print(f"bridge round trip of plugin:app|version, {ROUND_TRIPS} calls, per call in batches "
              f"of {BATCH}")
        scheme = wd.execute_async(ROUND_TRIP, ROUND_TRIPS, BATCH)
        transfer_scheme = wd.execute_async(TRANSFER, TRANSFERS, False)
        transfer_channel = wd.execute_async(TRANSFER, TRANSFERS, True)
        wd.execute("window.__blockScheme = true")
        message = wd.execute_async(ROUND_TRIP, ROUND_TRIPS, BATCH)
        for name, r in [("ipc scheme", scheme), ("message path", message)]:
            if "err" in r:
                raise SystemExit(f"{name}: {r['err']}")
            print(f"  {name:13} median {r['median']:.3f} ms   p99 {r['p99']:.3f} ms")
        goals.under("ipc scheme median round trip", scheme["median"], 0.5, "ms")
        print(f"10 MiB raw result, {TRANSFERS} transfers")
        for name, r in [("ipc scheme", transfer_scheme), ("channel", transfer_channel)]:
            if "err" in r:
                raise SystemExit(f"{name}: {r['err']}")
            print(f"  {name:13} {r['bytes'] / 1e6 / (r['ms'] / 1000):8.1f} MB/s")
        wd.quit()
        driver.kill()
        driver.wait()
        memory(build, env)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()
        display.close()
    goals.finish()


if __name__ == "__main__":
    main()
