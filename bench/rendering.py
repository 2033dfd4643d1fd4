#!/usr/bin/python3
"""What painting without GL compositing costs and saves where GL draws in software: the packaged app
as shipped (on such a machine its web views paint without compositing) against the same app packaged
with "compositing_without_gpu": true (the engine's own GL compositing, in Mesa's software rasteriser).

On the realistic page (bench/realistic_page.py), after its load and 2 s of quiet, the page reports
what it can draw (WebGL and WebGL 2 contexts, a WebGL frame read back through a 2D canvas, and
whether 3D transforms are rendered as such) and then runs three workloads of 5 s each, counting its
animation frames: scrolling the page by 20 px a frame, 40 boxes turning and fading under a CSS
animation, and a WebGL canvas of 800 x 600 redrawn every frame. For each the CPU time of the app's
whole process tree (the program and the engine's processes) is taken from /proc when the page says
the workload begins and ends. Interleaved, medians over the runs; X shared memory off.

Run: bench/rendering.py [--runs 7] (needs a built tree; starts its own Xvfb, window manager, session
bus and tray host)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import realistic_page  # noqa: E402
from local_server import LocalServer  # noqa: E402
from bench_run import bench_desktop, pack_site  # noqa: E402
from private_home import private_home_env  # noqa: E402
from startup import BUILD, ROOT, pss_kib, stop, tree  # noqa: E402

WORKLOADS = ("scroll", "animation", "webgl")
TICK = os.sysconf("SC_CLK_TCK")

WORKLOAD_SCRIPT = b"""
(() => {
const post = (path, value) => fetch(path, {method: 'POST', body: JSON.stringify(value)});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function features() {
  const gl = Object.assign(document.createElement('canvas'), {width: 4, height: 4}).getContext('webgl');
  let drawn = null;
  if (gl) {
    gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    const flat = Object.assign(document.createElement('canvas'), {width: 4, height: 4}).getContext('2d');
    flat.drawImage(gl.canvas, 0, 0);
    drawn = flat.getImageData(1, 1, 1, 1).data[0] === 255;
  }
  return {webgl: !!gl, webgl_drawn: drawn, webgl2: !!document.createElement('canvas').getContext('webgl2'),
          transform3d: matchMedia('(-webkit-transform-3d)').matches};
}
async function frames(ms, step) {
  let count = 0;
  const end = performance.now() + ms;
  await new Promise((resolve) => {
    const frame = (now) => { count++; step(count); if (now < end) requestAnimationFrame(frame); else resolve(); };
    requestAnimationFrame(frame);
  });
  return count;
}
const runs = {
  scroll: () => frames(5000, () => {
    if (scrollY + innerHeight >= document.documentElement.scrollHeight - 1) scrollTo(0, 0); else scrollBy(0, 20);
  }),
  animation: async () => {
    const style = document.createElement('style');
    style.textContent = '@keyframes spin { from { transform: rotate(0deg); opacity: 1 } to { transform: rotate(360deg); opacity: .3 } }'
      + ' .bench-box { position: fixed; width: 60px; height: 60px; background: #36c; animation: spin 1s linear infinite; }';
    document.head.appendChild(style);
    const boxes = [];
    for (let i = 0; i < 40; i++) {
      const box = Object.assign(document.createElement('div'), {className: 'bench-box'});
      box.style.left = (i % 10) * 100 + 'px'; box.style.top = Math.floor(i / 10) * 100 + 'px';
      document.body.appendChild(box); boxes.push(box);
    }
    const count = await frames(5000, () => {});
    boxes.forEach((box) => box.remove());
    return count;
  },
  webgl: async () => {
    const canvas = Object.assign(document.createElement('canvas'), {width: 800, height: 600});
    canvas.style.cssText = 'position: fixed; left: 0; top: 0;';
    document.body.appendChild(canvas);
    const gl = canvas.getContext('webgl');
    if (!gl) { canvas.remove(); return 0; }
    const count = await frames(5000, (n) => {
      gl.clearColor((n % 60) / 60, 0.3, 0.6, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    });
    canvas.remove();
    return count;
  },
};
addEventListener('load', async () => {
  await sleep(2000);
  await post('/features', features());
  for (const name of WORKLOADS) {
    await post('/begin', {name});
    const count = await runs[name]();
    await post('/end', {name, frames: count});
    await sleep(500);
  }
  await post('/done', {});
});
})();
""".replace(b"WORKLOADS", json.dumps(list(WORKLOADS)).encode())


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return total / TICK


class Bench(LocalServer):
    def __init__(self):
        page = realistic_page.build()
        html = page["/"][0].replace(b"</body>", b"<script>" + WORKLOAD_SCRIPT + b"</script></body>")
        self.page = {**page, "/": (html, "text/html")}
        self.done = threading.Event()
        self.pid = None
        self.result = {}
        super().__init__(lambda path: self.page.get(path.split("?")[0], (b"", "text/plain")), self.note)

    def note(self, path, body):
        value = json.loads(body or b"{}")
        if path == "/features":
            self.result["features"] = value
        elif path == "/begin":
            self.result[value["name"]] = {"cpu": -cpu_seconds(tree(self.pid))}
        elif path == "/end":
            entry = self.result[value["name"]]
            entry["cpu"] += cpu_seconds(tree(self.pid))
            entry["frames"] = value["frames"]
        elif path == "/done":
            self.result["pss"] = pss_kib(tree(self.pid))
            self.done.set()


def pack(work, url, composited):
    config = json.loads((ROOT / "config" / "tarn.json").read_text())
    config["windows"][0].update(url=url, title="Rendering")
    config["compositing_without_gpu"] = composited
    return [str(pack_site(BUILD, work / ("composited" if composited else "shipped"), config))]


def run(command, env, bench):
    bench.done.clear()
    bench.result = {}
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bench.pid = process.pid
    try:
        if not bench.done.wait(120):
            raise RuntimeError(f"the workloads did not finish: {bench.result}")
        return bench.result
    finally:
        stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    bench = Bench()
    kinds = ("painted", "composited")
    with bench_desktop("tarn-rendering-") as (desktop, tray, work):
        commands = {"painted": pack(work, bench.url, False), "composited": pack(work, bench.url, True)}
        print(f"load before: {os.getloadavg()[0]:.2f}", flush=True)
        results = {kind: [] for kind in kinds}
        for n in range(args.runs):
            for kind in kinds if n % 2 == 0 else tuple(reversed(kinds)):
                results[kind].append(run(commands[kind], private_home_env(desktop, work, f"{kind}-{n}"), bench))
            print(f"run {n + 1}/{args.runs} done, load {os.getloadavg()[0]:.2f}", flush=True)
        for kind in kinds:
            print(f"{kind}: features {results[kind][0]['features']}; Pss after the workloads "
                  f"{statistics.median(r['pss'] for r in results[kind]) / 1024:.0f} MiB")
        for name in WORKLOADS:
            line = []
            for kind in kinds:
                cpu = statistics.median(r[name]["cpu"] for r in results[kind])
                frames = statistics.median(r[name]["frames"] for r in results[kind])
                each = ", ".join(f"{r[name]['cpu']:.2f}" for r in results[kind])
                line.append(f"{kind} CPU {cpu:.2f} s, {frames / 5:.0f} frames/s (CPU runs {each})")
            painted = statistics.median(r[name]["cpu"] for r in results["painted"])
            composited = statistics.median(r[name]["cpu"] for r in results["composited"])
            print(f"{name}: " + "; ".join(line) + f"; painted/composited CPU {painted / composited:.2f}x")
        print(f"load after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
