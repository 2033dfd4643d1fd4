#!/usr/bin/python3
"""A launch of the program, the first and a second one. Each round starts the app afresh (the first
launch: from starting it to the page's load event, and to its window being mapped), hides its window
through the close button (hide on close), then starts the program again: the second launch, from
starting it to the running instance's window being mapped (its MapNotify), and to the second
process's end. With --baseline BUILD_DIR another build
(a folder with its tarn and tarn-pack) is measured in the same rounds, interleaved, and the ratios
printed.

Run: bench/second_launch.py [--runs 9] [--baseline /path/to/other/build]
(needs a built tree; starts its own Xvfb, window manager and session bus)."""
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
sys.path.insert(0, str(ROOT / "bench"))
from desktop import Desktop  # noqa: E402
from startup import Server  # noqa: E402

BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))
FIGURES = {
    "first_load": "first launch to page loaded",
    "first_mapped": "first launch to window mapped",
    "second_mapped": "second launch to window mapped",
    "second_ended": "second launch to its process ended",
}


class App:
    """One packaged app of one build, started afresh for each round."""

    def __init__(self, name, build, work, desktop, server):
        self.name = name
        self.title = f"Bench {name}"
        self.desktop = desktop
        self.server = server
        folder = work / name
        folder.mkdir()
        config = json.loads((ROOT / "config" / "tarn.json").read_text())
        config["windows"][0].update(url=server.url, title=self.title, hide_on_close=True)
        (folder / "tarn.json").write_text(json.dumps(config))
        subprocess.run([str(build / "tarn-pack"), "--quiet", "--binary", str(build / "tarn"), "--default-config",
                        str(ROOT / "config"), "--config", str(folder / "tarn.json"), "--out", str(folder / "app")],
                       check=True)
        self.binary = str(next(p for p in (folder / "app").iterdir() if p.is_file() and os.access(p, os.X_OK)))
        home = folder / "home"
        runtime = folder / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = desktop.full_env({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                                     "XDG_CACHE_HOME": str(home / ".cache"),
                                     "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(runtime)})
        self.first = None

    def visible(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.first.pid), "--name",
                              f"^{self.title}$"], env=self.desktop.full_env(), capture_output=True, text=True).stdout
        return out.split()

    def wait_visible(self, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = self.visible()
            if found:
                return found[0]
            time.sleep(0.005)
        raise RuntimeError(f"{self.name}: no visible window")

    def round(self):
        result = {}
        self.server.loaded.clear()
        began = time.monotonic()
        self.first = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        try:
            window = self.wait_visible(60)
            result["first_mapped"] = time.monotonic() - began
            if not self.server.loaded.wait(60):
                raise RuntimeError(f"{self.name}: no load event")
            result["first_load"] = self.server.loaded.time - began
            time.sleep(1)  # the page and the engine settle
            result.update(self.second_launch(window))
        finally:
            self.stop()
        return result

    def second_launch(self, window):
        env = self.desktop.full_env()
        subprocess.run(["wmctrl", "-i", "-c", hex(int(window))], env=env, check=True)
        deadline = time.monotonic() + 20
        while self.visible():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.name}: the window did not hide")
            time.sleep(0.05)
        watcher = subprocess.Popen(["xev", "-id", window, "-event", "structure"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, bufsize=1)
        try:
            time.sleep(0.5)  # xev selects the window's events once it runs
            began = time.monotonic()
            second = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            for line in watcher.stdout:
                if line.startswith("MapNotify"):
                    mapped = time.monotonic() - began
                    break
            else:
                raise RuntimeError(f"{self.name}: no MapNotify")
            if second.wait(20) != 0:
                raise RuntimeError(f"{self.name}: the second launch ended with {second.returncode}")
            return {"second_mapped": mapped, "second_ended": time.monotonic() - began}
        finally:
            watcher.kill()
            watcher.wait()

    def stop(self):
        if not self.first:
            return
        self.first.terminate()
        try:
            self.first.wait(10)
        except subprocess.TimeoutExpired:
            self.first.kill()
            self.first.wait()
        self.first = None


class StampedEvent(threading.Event):
    """The server's load event, with the moment it arrived."""

    def set(self):
        self.time = time.monotonic()
        super().set()


def show(name, figure, values):
    runs = ", ".join(f"{v * 1000:.0f}" for v in values)
    print(f"{name}: {FIGURES[figure]}, median {statistics.median(values) * 1000:.0f} ms (runs {runs})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--baseline", type=Path, help="another build folder to compare with")
    args = parser.parse_args()
    desktop = Desktop().start()
    server = Server()
    server.loaded = StampedEvent()
    work = Path(tempfile.mkdtemp(prefix="tarn-bench-second-"))
    builds = {"this": BUILD}
    if args.baseline:
        builds["baseline"] = args.baseline
    apps = []
    try:
        apps = [App(name, build, work, desktop, server) for name, build in builds.items()]
        results = {app.name: [] for app in apps}
        for _ in range(args.runs):
            for app in apps:
                results[app.name].append(app.round())
        for figure in FIGURES:
            for name, rounds in results.items():
                show(name, figure, [r[figure] for r in rounds])
            if "baseline" in results:
                this = statistics.median(r[figure] for r in results["this"])
                baseline = statistics.median(r[figure] for r in results["baseline"])
                print(f"  ratio this/baseline: {this / baseline:.2f}x")
    finally:
        for app in apps:
            app.stop()
        desktop.stop()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    main()
