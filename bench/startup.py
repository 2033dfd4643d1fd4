#!/usr/bin/env python3
"""Start-up time and memory of the packaged app against a bare GtkWindow + WebKitWebView program
loading the same local page, interleaved, medians over N runs each.

Time: from process start to the page's load event (the page posts it to a local server).
Memory: the sum of Pss over the whole process tree after the load and 5 s idle.

Run: bench/startup.py [--runs 7] (needs a built tree; starts its own Xvfb and session bus)."""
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
PAGE = b"""<!doctype html><html><head><title>bench</title></head><body><h1>Benchmark page</h1>
<p>A small local page.</p><script>addEventListener('load', () => fetch('/loaded', {method: 'POST'}));</script>
</body></html>"""


class Server(LocalServer):
    """Serves the page and notes its load event."""

    def __init__(self):
        self.loaded = threading.Event()
        super().__init__(lambda path: (PAGE, "text/html"), lambda path, body: self.loaded.set())


def tree(pid):
    pids = [pid]
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                stat = (proc / "stat").read_text()
                ppid = int(stat.rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if ppid in pids or ppid == pid:
                pids.append(int(proc.name))
    # grandchildren
    changed = True
    while changed:
        changed = False
        for proc in Path("/proc").iterdir():
            if proc.name.isdigit() and int(proc.name) not in pids:
                try:
                    ppid = int((proc / "stat").read_text().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    continue
                if ppid in pids:
                    pids.append(int(proc.name))
                    changed = True
    return pids


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(command, env, server):
    server.loaded.clear()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not server.loaded.wait(60):
        process.kill()
        raise RuntimeError(f"no load event from {command}")
    seconds = time.monotonic() - start
    time.sleep(5)
    memory = pss_kib(tree(process.pid))
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
    return seconds, memory


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    desktop = Desktop().start()
    server = Server()
    work = Path(tempfile.mkdtemp(prefix="tarn-bench-"))
    try:
        config = json.loads((ROOT / "config" / "tarn.json").read_text())
        config["windows"][0]["url"] = server.url
        (work / "tarn.json").write_text(json.dumps(config))
        subprocess.run([str(BUILD / "tarn-pack"), "--quiet", "--binary", str(BUILD / "tarn"), "--default-config",
                        str(ROOT / "config"), "--config", str(work / "tarn.json"), "--out", str(work / "app")],
                       check=True)
        # The bare program is a benchmark target, built on demand.
        subprocess.run(["cmake", "--build", str(BUILD), "--target", "bare_webview"], check=True,
                       stdout=subprocess.DEVNULL)
        app = [str(work / "app" / "tarn-lumetra")]
        bare = [str(BUILD / "bare_webview"), server.url]
        results = {"app": [], "bare": []}
        for run in range(args.runs):
            for name, command in (("app", app), ("bare", bare)):
                home = work / f"home-{name}-{run}"
                home.mkdir()
                env = desktop.full_env({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                                        "XDG_CACHE_HOME": str(home / ".cache"),
                                        "XDG_DATA_HOME": str(home / ".local/share"),
                                        "XDG_RUNTIME_DIR": str(work)})
                results[name].append(measure(command, env, server))
        for name in results:
            times = [t for t, _ in results[name]]
            mems = [m for _, m in results[name]]
            print(f"{name}: load {statistics.median(times):.3f} s (runs {', '.join(f'{t:.2f}' for t in times)}), "
                  f"Pss {statistics.median(mems) / 1024:.1f} MiB")
        t_ratio = statistics.median(t for t, _ in results["app"]) / statistics.median(t for t, _ in results["bare"])
        m_ratio = statistics.median(m for _, m in results["app"]) / statistics.median(m for _, m in results["bare"])
        print(f"ratio app/bare: time {t_ratio:.2f}x, memory {m_ratio:.2f}x")
    finally:
        desktop.stop()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    main()
