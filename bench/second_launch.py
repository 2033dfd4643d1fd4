#!/usr/bin/python3
"""Second launch to the window shown: with an instance running and its window hidden, the time from
starting the program again to the running instance's window being visible. With --baseline BUILD_DIR
another build is measured in interleaved runs beside this one, and the ratio printed.

Run: bench/second_launch.py [--runs 15] [--baseline /path/to/other/build]
(needs a built tree; starts its own Xvfb and session bus)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from desktop import Desktop  # noqa: E402
from startup import Server  # noqa: E402

BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))
class Instance:
    def __init__(self, name, build, work, desktop, url):
        self.name = name
        self.title = f"Bench {name}"
        self.desktop = desktop
        folder = work / name
        folder.mkdir()
        config = json.loads((ROOT / "config" / "tarn.json").read_text())
        config["windows"][0].update(url=url, title=self.title, hide_on_close=True)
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
        self.first = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.window = self.wait_visible(60)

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
        raise RuntimeError(f"{self.name}: no visible window")

    def measure(self):
        subprocess.run(["wmctrl", "-i", "-c", hex(int(self.window))], env=self.desktop.full_env(), check=True)
        deadline = time.monotonic() + 20
        while self.visible():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.name}: the window did not hide")
            time.sleep(0.05)
        time.sleep(0.3)
        began = time.monotonic()
        second = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_visible(20)
        took = time.monotonic() - began
        second.wait(20)
        return took

    def stop(self):
        self.first.terminate()
        try:
            self.first.wait(10)
        except subprocess.TimeoutExpired:
            self.first.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--baseline", type=Path, help="another build folder to compare with")
    args = parser.parse_args()
    desktop = Desktop().start()
    url = Server().url
    work = Path(tempfile.mkdtemp(prefix="tarn-bench-second-"))
    builds = {"this": BUILD}
    if args.baseline:
        builds["baseline"] = args.baseline
    instances = []
    try:
        instances = [Instance(name, build, work, desktop, url) for name, build in builds.items()]
        results = {instance.name: [] for instance in instances}
        for _ in range(args.runs):
            for instance in instances:
                results[instance.name].append(instance.measure())
        for name, times in results.items():
            print(f"{name}: second launch to window shown, median {statistics.median(times) * 1000:.0f} ms "
                  f"(runs {', '.join(f'{t * 1000:.0f}' for t in times)})")
        if "baseline" in results:
            ratio = statistics.median(results["this"]) / statistics.median(results["baseline"])
            print(f"ratio this/baseline: {ratio:.2f}x")
    finally:
        for instance in instances:
            instance.stop()
        desktop.stop()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    main()
