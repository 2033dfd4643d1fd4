#!/usr/bin/python3
"""How long a page is gone after its renderer is killed: the time from the kill to the reloaded
page's load event, against an ordinary reload of the same page in the same window (the page is
told to reload itself through a request it holds open), interleaved, medians over N runs each.

Each program run takes three kills (a fourth within a minute would show the error page instead),
each followed by an ordinary reload.

Run: bench/renderer_crash.py [--runs 9] (needs a built tree; starts its own Xvfb and session bus)."""
import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402
from tarn import TarnApp, site_config  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from local_server import LocalServer  # noqa: E402

KILLS_PER_RUN = 3
PAGE = b"""<!doctype html><html><head><title>bench</title></head><body><h1>Benchmark page</h1>
<script>addEventListener('load', () => {
  fetch('/loaded', {method: 'POST'});
  fetch('/wait').then((r) => r.text()).then((t) => { if (t === 'reload') location.reload(); });
});</script></body></html>"""


class Server(LocalServer):
    """Serves the page, hears its load events, and answers its held request when it is to reload."""

    def __init__(self):
        self.loaded = threading.Event()
        self.release = threading.Event()
        super().__init__(self.answer, lambda path, body: self.loaded.set())

    def answer(self, path):
        if path == "/wait":
            released = self.release.wait(120)
            self.release.clear()
            return (b"reload" if released else b""), "text/plain"
        return PAGE, "text/html"


def web_processes(pid):
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            stat = (proc / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid and name.startswith("WebKitWebProces"):
            found.append(int(proc.name))
    return found


def timed(server, action):
    server.loaded.clear()
    start = time.monotonic()
    action()
    if not server.loaded.wait(60):
        raise RuntimeError("no load event")
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    desktop = Desktop().start()
    server = Server()
    work = Path(tempfile.mkdtemp(prefix="tarn-bench-"))
    results = {"kill": [], "reload": []}
    try:
        app = TarnApp(desktop, work)
        app.pack(site_config(server.url, title="Crash bench"))
        remaining = args.runs
        while remaining > 0:
            server.loaded.clear()
            app.start()
            try:
                if not server.loaded.wait(60):
                    raise RuntimeError("the first load did not come")
                time.sleep(1)
                for _ in range(min(KILLS_PER_RUN, remaining)):
                    victims = web_processes(app.process.pid)
                    results["kill"].append(timed(server, lambda: [os.kill(p, signal.SIGKILL) for p in victims]))
                    time.sleep(1)
                    results["reload"].append(timed(server, server.release.set))
                    time.sleep(1)
                    remaining -= 1
            finally:
                app.stop()
        for name, times in results.items():
            print(f"{name}: from the request to the load event {statistics.median(times):.3f} s "
                  f"(runs {', '.join(f'{t:.2f}' for t in times)})")
        print(f"ratio kill/reload: {statistics.median(results['kill']) / statistics.median(results['reload']):.2f}x")
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
