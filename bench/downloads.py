#!/usr/bin/python3
"""Download command throughput and memory, run on demand.

1. One large download (64 MiB and 1 GiB by default) from a local server, through the page bridge
   of the packaged app, against `curl -o` of the same file from the same server in the same run:
   throughput ratio (app / curl, best of N each, the two run in turn), and the host process's
   resident memory while idle on the page and at its peak during the download (sampled every 20 ms
   from /proc). The download shows its progress as for the user (the window's strip and the
   launcher entry, whose updates are counted on the bench's own bus).
2. Eight concurrent 64 MiB downloads of one file name: all must complete under distinct names;
   a page timer firing every 16 ms records its longest gap while they run (the UI stays responsive).

The served file is sparse (no disk space); downloaded files are removed after each run. The
figures are printed and written to bench/results/downloads.json.

Run: bench/downloads.py [--sizes 64,1024] [--runs 3] [--skip-concurrent]
(needs a built tree, TARN_BUILD_DIR or ./build; starts its own Xvfb, window manager and bus)."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from bridge_helpers import CALL_SCRIPT  # noqa: E402
from desktop import Desktop  # noqa: E402
from download_server import DownloadServer  # noqa: E402
from notification_server import DesktopBus  # noqa: E402
from tarn import TarnApp, site_config  # noqa: E402

MIB = 1024 * 1024

# Waits at the gate "go" until the bench opens it, then runs the downloads and reports.
PAGE = """<!doctype html><html><head>%(call)s</head><body><script>
window.addEventListener('load', async () => {
  report({ready: true});
  await fetch('/bytes/go?size=1&gate=go');
  let last = performance.now(), longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 16);
  const started = performance.now();
  const results = await Promise.all(%(calls)s.map((params) => call('download_file', {params})));
  const ms = performance.now() - started;
  clearInterval(timer);
  report({results, ms, longest_timer_gap_ms: longest});
});
</script></body></html>"""


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_app(desktop, files, calls, saved):
    """Runs the app until the page reports; answers (report, idle RSS KiB, peak RSS KiB)."""
    root = Path(tempfile.mkdtemp(prefix="tarn-bench-dl-"))
    app = TarnApp(desktop, root)
    try:
        files.reports.clear()
        files.gates.clear()
        files.page("index.html", PAGE % {"call": CALL_SCRIPT, "calls": json.dumps(calls)})
        config = site_config(files.url("/page/index.html"), title="Bench")
        config["download_dir"] = str(saved)
        app.pack(config)
        app.start()
        files.wait_for_report(lambda r: r.get("ready"), timeout=60)
        time.sleep(2)  # settle after the first load
        pid = app.process.pid
        idle = 0
        for _ in range(25):
            idle = max(idle, rss_kib(pid))
            time.sleep(0.02)
        peak = idle
        done = {}

        def open_gate():
            urllib.request.urlopen(files.url("/bytes/go?size=1&gate=go")).read()

        threading.Thread(target=open_gate, daemon=True).start()
        while "results" not in done:
            peak = max(peak, rss_kib(pid))
            found = [r for r in files.reports if "results" in r]
            if found:
                done = found[0]
            time.sleep(0.02)
        return done, idle, peak
    finally:
        app.stop()
        # The engine's helper processes may still write their caches for a moment.
        time.sleep(1)
        shutil.rmtree(root, ignore_errors=True)


def curl_seconds(url, target):
    started = time.perf_counter()
    subprocess.run(["curl", "-s", "-f", "-o", str(target), url], check=True)
    seconds = time.perf_counter() - started
    target.unlink()
    return seconds


def single(desktop, size_mib, runs, work):
    source = work / f"source-{size_mib}.bin"
    with open(source, "wb") as file:
        file.truncate(size_mib * MIB)
    files = DownloadServer(file=str(source))
    saved = work / "saved"
    try:
        curl_best, app_best, idle, peak, progress_rate = None, None, None, 0, 0
        for _ in range(runs):
            seconds = curl_seconds(files.url("/file"), work / "curl.bin")
            curl_best = seconds if curl_best is None else min(curl_best, seconds)
            shutil.rmtree(saved, ignore_errors=True)
            bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
            try:
                report, idle_now, peak_now = run_app(desktop, files,
                                                     [{"url": files.url("/file"), "filename": "big.bin"}], saved)
                progress = [u for u in bus.launcher_updates if u["properties"].get("progress-visible")]
            finally:
                bus.stop()
            progress_rate = max(progress_rate, len(progress) / (report["ms"] / 1000))
            assert report["results"] == [{"ok": True, "value": None}], report
            assert (saved / "big.bin").stat().st_size == size_mib * MIB
            shutil.rmtree(saved, ignore_errors=True)
            seconds = report["ms"] / 1000
            if app_best is None or seconds < app_best:
                app_best = seconds
            idle = idle_now if idle is None else min(idle, idle_now)
            peak = max(peak, peak_now - idle_now)
        rate = lambda s: size_mib / s  # noqa: E731
        print(f"{size_mib} MiB: curl {rate(curl_best):.0f} MiB/s, app {rate(app_best):.0f} MiB/s, "
              f"ratio {curl_best / app_best:.2f}; host RSS idle {idle / 1024:.1f} MiB, "
              f"peak above idle {peak / 1024:.1f} MiB; launcher progress updates {progress_rate:.1f}/s")
        return {"size_mib": size_mib, "runs": runs, "curl_mib_s": round(rate(curl_best)),
                "app_mib_s": round(rate(app_best)), "ratio": round(curl_best / app_best, 2),
                "idle_rss_mib": round(idle / 1024, 1), "peak_above_idle_mib": round(peak / 1024, 1),
                "launcher_progress_updates_per_s": round(progress_rate, 1)}
    finally:
        files.stop()
        source.unlink()


def concurrent(desktop, work, count=8, size_mib=64):
    source = work / "source-concurrent.bin"
    with open(source, "wb") as file:
        file.truncate(size_mib * MIB)
    files = DownloadServer(file=str(source))
    saved = work / "saved"
    try:
        calls = [{"url": files.url("/file"), "filename": "same.bin"} for _ in range(count)]
        report, idle, peak = run_app(desktop, files, calls, saved)
        names = sorted(p.name for p in saved.iterdir())
        sizes = {p.stat().st_size for p in saved.iterdir()}
        ok = all(r == {"ok": True, "value": None} for r in report["results"])
        print(f"{count} x {size_mib} MiB at once: all resolved {ok}, {len(names)} distinct files {names}, "
              f"sizes {sorted(sizes)}, {report['ms'] / 1000:.2f} s, longest gap of a 16 ms page timer "
              f"{report['longest_timer_gap_ms']:.0f} ms, host RSS peak above idle {(peak - idle) / 1024:.1f} MiB")
        return {"count": count, "size_mib": size_mib, "all_resolved": ok, "distinct_files": len(names),
                "sizes": sorted(sizes), "seconds": round(report["ms"] / 1000, 2),
                "longest_timer_gap_ms": round(report["longest_timer_gap_ms"]),
                "peak_above_idle_mib": round((peak - idle) / 1024, 1)}
    finally:
        files.stop()
        source.unlink()
        shutil.rmtree(saved, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="64,1024", help="MiB, comma separated")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--skip-concurrent", action="store_true")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="tarn-bench-downloads-"))
    desktop = Desktop().start()
    results = {"date": time.strftime("%Y-%m-%dT%H:%M:%S"), "cores": os.cpu_count(),
               "load_before": os.getloadavg()[0], "single": [], "concurrent": None}
    try:
        for size in (int(s) for s in args.sizes.split(",")):
            results["single"].append(single(desktop, size, args.runs, work))
        if not args.skip_concurrent:
            results["concurrent"] = concurrent(desktop, work)
        out = ROOT / "bench" / "results" / "downloads.json"
        out.parent.mkdir(exist_ok=True)
        out.write_text(json.dumps(results, indent=2) + "\n")
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
