#!/usr/bin/python3
"""Start-up time and memory of the packaged app against a bare GtkWindow + WebKitWebView program
loading the same local page, interleaved, medians over N runs each, on two pages: a small one and
one the size of a real web app (bench/realistic_page.py).

Time: from process start to the page's load event (the page posts it to a local server).
Memory: the sum of Pss over the whole process tree after the load and 5 s idle ("shown"); for the
app also after it has been hidden through its tray item for 30 s ("hidden"; the bare program has no
tray), and the time from the tray item's Activate that shows it again to the window being mapped.
The X server runs without its shared-memory extension: with it, the shared images of one window
swing its Pss by several percent between identical runs.

Run: bench/startup.py [--runs 7] [--pages small,realistic] [--hidden 30]
(needs a built tree; starts its own Xvfb, window manager, session bus and tray host)."""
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
from tray_host import TrayHost  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import realistic_page  # noqa: E402
from local_server import LocalServer  # noqa: E402
from private_home import private_home_env  # noqa: E402

BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))
SMALL_PAGE = b"""<!doctype html><html><head><title>bench</title></head><body><h1>Benchmark page</h1>
<p>A small local page.</p><script>addEventListener('load', () => fetch('/loaded', {method: 'POST'}));</script>
</body></html>"""
PAGES = {"small": {"/": (SMALL_PAGE, "text/html")}, "realistic": realistic_page.build()}


class Server(LocalServer):
    """Serves one page at a time and notes its load event."""

    def __init__(self):
        self.loaded = threading.Event()
        self.page = PAGES["small"]
        super().__init__(self.answer, lambda path, body: self.loaded.set())

    def answer(self, path):
        return self.page.get(path.split("?")[0], (b"", "text/plain"))


def parent_of(pid):
    stat = Path(f"/proc/{pid}/stat").read_text()
    return int(stat.rsplit(")", 1)[1].split()[1])


def tree(pid):
    parents = {}
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                parents[int(proc.name)] = parent_of(proc.name)
            except (OSError, IndexError, ValueError):
                continue
    pids = [pid]
    for member in pids:
        pids.extend(child for child, parent in parents.items() if parent == member)
    return pids


def pss_kib(pids, field="Pss:"):
    """The sum of one smaps_rollup field over `pids`. Pss_Anon leaves out the shared libraries, whose
    share also depends on what else on the machine maps them."""
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith(field):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def by_process(pids):
    """Pss and its anonymous part per process of the tree, keyed by the process's name."""
    parts = {}
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        pss, anon = pss_kib([pid]), pss_kib([pid], "Pss_Anon:")
        total = parts.get(name, (0, 0))
        parts[name] = (total[0] + pss, total[1] + anon)
    return parts


def visible_window(pid, env, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.1)
    raise RuntimeError("the app's window did not appear")


def wait_mapped(pid, env, mapped, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        if bool(out) == mapped:
            return
        time.sleep(0.1)
    raise RuntimeError(f"the app's window did not become {'mapped' if mapped else 'unmapped'}")


def show_latency(tray, item, window, env):
    """Seconds from the tray item's Activate to the window's MapNotify."""
    watcher = subprocess.Popen(["xev", "-id", window, "-event", "structure"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, bufsize=1)
    try:
        time.sleep(1)  # xev selects the window's events once it runs
        start = time.monotonic()
        tray.activate(item)
        for line in watcher.stdout:
            if line.startswith("MapNotify"):
                return time.monotonic() - start
        raise RuntimeError("no MapNotify")
    finally:
        watcher.kill()
        watcher.wait()


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def measure(command, env, server, settle, tray=None, hidden=0):
    server.loaded.clear()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not server.loaded.wait(60):
            raise RuntimeError(f"no load event from {command}")
        result = {"load": time.monotonic() - start}
        time.sleep(settle)
        pids = tree(process.pid)
        result["shown"], result["shown_anon"] = pss_kib(pids), pss_kib(pids, "Pss_Anon:")
        result["shown_parts"] = by_process(pids)
        if tray and hidden:
            item = tray.wait_for_item()
            window = visible_window(process.pid, env)
            tray.activate(item)
            wait_mapped(process.pid, env, False)
            time.sleep(hidden)
            pids = tree(process.pid)
            result["hidden"], result["hidden_anon"] = pss_kib(pids), pss_kib(pids, "Pss_Anon:")
            result["hidden_parts"] = by_process(pids)
            result["show"] = show_latency(tray, item, window, env)
        return result
    finally:
        stop(process)


def median(results, key):
    return statistics.median(r[key] for r in results)


def runs(results, key, scale=1.0, digits=2):
    return ", ".join(f"{r[key] * scale:.{digits}f}" for r in results)


def report_parts(page, name, results, key):
    """Medians per process: where the tree's memory is."""
    names = sorted({process for r in results for process in r[key]})
    parts = []
    for process in names:
        pss = statistics.median(r[key].get(process, (0, 0))[0] for r in results) / 1024
        anon = statistics.median(r[key].get(process, (0, 0))[1] for r in results) / 1024
        parts.append(f"{process} {pss:.1f} ({anon:.1f} anonymous)")
    print(f"[{page}] {name} per process, MiB Pss: " + "; ".join(parts))


def report(page, app, bare):
    mib = 1024
    print(f"[{page}] app:  load {median(app, 'load'):.3f} s (runs {runs(app, 'load')}), "
          f"shown Pss {median(app, 'shown') / mib:.1f} MiB")
    print(f"[{page}] bare: load {median(bare, 'load'):.3f} s (runs {runs(bare, 'load')}), "
          f"shown Pss {median(bare, 'shown') / mib:.1f} MiB")
    print(f"[{page}] app/bare: load {median(app, 'load') / median(bare, 'load'):.2f}x, "
          f"shown Pss {median(app, 'shown') / median(bare, 'shown'):.2f}x "
          f"(anonymous part {median(app, 'shown_anon') / median(bare, 'shown_anon'):.2f}x)")
    report_parts(page, "app shown", app, "shown_parts")
    report_parts(page, "bare shown", bare, "shown_parts")
    if "hidden" in app[0]:
        report_parts(page, "app hidden", app, "hidden_parts")
        print(f"[{page}] app hidden Pss {median(app, 'hidden') / mib:.1f} MiB: "
              f"{median(app, 'hidden') / median(app, 'shown'):.2f}x app shown, "
              f"{median(app, 'hidden') / median(bare, 'shown'):.2f}x bare shown "
              f"(anonymous part {median(app, 'hidden_anon') / median(app, 'shown_anon'):.2f}x app shown); "
              f"show to mapped {median(app, 'show') * 1000:.0f} ms "
              f"(runs {runs(app, 'show', 1000, 0)})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--pages", default="small,realistic")
    parser.add_argument("--settle", type=float, default=5, help="seconds after the load event before 'shown'")
    parser.add_argument("--hidden", type=float, default=30, help="seconds hidden in the tray; 0 skips hiding")
    parser.add_argument("--app-env", action="append", default=[], help="NAME=VALUE for the app only")
    args = parser.parse_args()
    pages = args.pages.split(",")
    desktop = Desktop(xvfb_args=("-extension", "MIT-SHM")).start()
    tray = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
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
        app_env = dict(item.split("=", 1) for item in args.app_env)
        print(f"load before: {os.getloadavg()[0]:.2f}", flush=True)
        results = {page: {"app": [], "bare": []} for page in pages}
        for run in range(args.runs):
            for page in pages:
                server.page = PAGES[page]
                for name in ("app", "bare") if run % 2 == 0 else ("bare", "app"):
                    env = private_home_env(desktop, work, f"{name}-{page}-{run}")
                    if name == "app":
                        results[page][name].append(measure(app, {**env, **app_env}, server, args.settle, tray,
                                                           args.hidden))
                    else:
                        results[page][name].append(measure(bare, env, server, args.settle))
            print(f"run {run + 1}/{args.runs} done, load {os.getloadavg()[0]:.2f}", flush=True)
        for page in pages:
            report(page, results[page]["app"], results[page]["bare"])
        print(f"load after: {os.getloadavg()[0]:.2f}")
    finally:
        tray.stop()
        desktop.stop()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    main()
