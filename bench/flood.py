#!/usr/bin/python3
"""A page flooding the page bridge, and what another window of the same app feels of it.

The app (with more windows allowed) opens its page twice: the first window calls the bridge as
fast as it can for the whole run, the second runs a 16 ms timer and reports the longest gap between
two of its ticks. Each run is paired with a quiet one (the first window does nothing), interleaved.
Goal: the longest gap under 50 ms while the other window floods.

Run: bench/flood.py [--runs 7] [--seconds 10] (needs a built tree; starts its own Xvfb and session bus)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from local_server import LocalServer  # noqa: E402

BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))

FLOODING = """<!doctype html><script>
(async () => {
  const end = Date.now() + %(ms)d + 3000;
  let calls = 0, refused = 0;
  while (Date.now() < end) {
    const batch = [];
    for (let i = 0; i < 1000; i++) batch.push(window.__VELD__.core.invoke('set_zoom', {percent: 100}));
    for (const s of await Promise.allSettled(batch)) s.status === 'fulfilled' ? calls++ : refused++;
  }
  fetch('/flooded', {method: 'POST', body: JSON.stringify({calls, refused})});
})();
</script>"""

QUIET = "<!doctype html><p>quiet</p>"

TIMER = """<!doctype html><script>
let last = performance.now(), longest = 0, ticks = 0;
const timer = setInterval(() => {
  const now = performance.now();
  if (ticks++ > 10) longest = Math.max(longest, now - last);
  last = now;
}, 16);
setTimeout(() => {
  clearInterval(timer);
  fetch('/timer', {method: 'POST', body: JSON.stringify({longest, ticks})});
}, %(ms)d);
</script>"""


class Server(LocalServer):
    """The first page asked for floods (or stays quiet), every later one runs the timer; reports
    are kept by path."""

    def __init__(self, seconds):
        self.ms = int(seconds * 1000)
        self.first_page = FLOODING
        self.served = 0
        self.reports = {}
        self.event = threading.Condition()
        super().__init__(self.answer, self.note)

    def answer(self, path):
        with self.event:
            self.served += 1
            page = self.first_page if self.served == 1 else TIMER
        return (page % {"ms": self.ms} if "%(ms)d" in page else page).encode(), "text/html"

    def note(self, path, body):
        with self.event:
            self.reports[path] = json.loads(body or b"{}")
            self.event.notify_all()

    def reset(self, flooding):
        with self.event:
            self.first_page = FLOODING if flooding else QUIET
            self.served = 0
            self.reports = {}

    def wait(self, path, timeout):
        with self.event:
            if not self.event.wait_for(lambda: path in self.reports, timeout):
                raise RuntimeError(f"no report at {path}")
            return self.reports[path]


def run_once(app, env, server, flooding):
    server.reset(flooding)
    first = subprocess.Popen(app, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        while server.served < 1 and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(1)
        # A second launch opens another window of the same app.
        subprocess.run(app, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        timer = server.wait("/timer", server.ms / 1000 + 60)
        flood = server.wait("/flooded", server.ms / 1000 + 60) if flooding else None
        return timer["longest"], flood
    finally:
        first.terminate()
        try:
            first.wait(10)
        except subprocess.TimeoutExpired:
            first.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    desktop = Desktop().start()
    server = Server(args.seconds)
    work = Path(tempfile.mkdtemp(prefix="tarn-flood-"))
    try:
        config = json.loads((ROOT / "config" / "tarn.json").read_text())
        config["windows"][0]["url"] = server.url
        config["multi_window"] = True
        (work / "tarn.json").write_text(json.dumps(config))
        subprocess.run([str(BUILD / "tarn-pack"), "--quiet", "--binary", str(BUILD / "tarn"), "--default-config",
                        str(ROOT / "config"), "--config", str(work / "tarn.json"), "--out", str(work / "app")],
                       check=True)
        app = [str(work / "app" / "tarn-lumetra")]
        results = {"flooding": [], "quiet": []}
        calls = []
        for run in range(args.runs):
            for name in ("flooding", "quiet"):
                home = work / f"home-{name}-{run}"
                home.mkdir()
                env = desktop.full_env({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                                        "XDG_CACHE_HOME": str(home / ".cache"),
                                        "XDG_DATA_HOME": str(home / ".local/share"),
                                        "XDG_RUNTIME_DIR": str(work)})
                longest, flood = run_once(app, env, server, name == "flooding")
                results[name].append(longest)
                if flood:
                    calls.append(flood["calls"] / (args.seconds + 3))
        for name, gaps in results.items():
            print(f"{name}: longest 16 ms timer gap in the other window, median {statistics.median(gaps):.1f} ms "
                  f"(runs {', '.join(f'{g:.0f}' for g in gaps)})")
        print(f"bridge calls answered while flooding: median {statistics.median(calls):.0f} per second")
        print(f"ratio flooding/quiet: {statistics.median(results['flooding']) / statistics.median(results['quiet']):.2f}x")
    finally:
        desktop.stop()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    main()
