#!/usr/bin/python3
"""A day of use in minutes: one packaged app, driven by its own page and by the desktop around it.

A day is 100,000 bridge calls (in batches, below the bound on calls in flight), 1,000 notifications
(the page's Notification API, shown and then closed, answered by a notification server on the
private bus), 300 engine downloads of small files from a local server, 200 pop-ups opened and
closed by the page, 200 reloads and 100 hide/show cycles (the tray item's Activate, as a panel sends
it). The run is cut into rounds of a tenth of a day each, every activity in every round; the first
round is the warm-up. After every round the host process is sampled once it has settled: resident
memory (VmRSS, and its anonymous part), open file descriptors, threads, its X windows, and the
resident and proportional memory of the engine's processes under it.

The display runs without its shared-memory extension, as for the startup benchmark's memory figures.

Goals: after the warm-up, the host's VmRSS grows by at most 5 MiB, and its descriptors and threads
end where they started. The figures are printed and written to bench/results/soak.json.

With --baseline, a bare GtkWindow + WebKitWebView program (bench/bare_webview.c) then opens and
closes the same pop-ups from the same page, sampled the same way: what it keeps per pop-up is the
engine's and the toolkit's, not the app's.

Run: bench/soak.py [--rounds 10] [--only calls,popups] [--baseline] (needs a built tree, TARN_BUILD_DIR or
./build; starts its own Xvfb, window manager and session bus; data and downloads go to a
temporary folder). More rounds show whether a growth levels off; --only runs some activities alone.
"""
import argparse
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402
from notification_server import DesktopBus  # noqa: E402
from tarn import TarnApp, site_config, wait_until  # noqa: E402
from tray_host import TrayHost  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from local_server import LocalServer  # noqa: E402

BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))
MIB = 1024
# One round: a tenth of the day.
ROUND = {"calls": 10000, "notifications": 100, "downloads": 30, "popups": 20, "reloads": 20, "hide_show": 10}
DOWNLOAD_SIZE = 64 * 1024
DOWNLOAD_BATCH = 10
# How long the server holds the page's request for a job when there is none.
JOB_WAIT = 5
GOAL_RSS_GROWTH_KIB = 5 * MIB

PAGE = """<!doctype html><html><head><title>Soak</title></head><body><p>soak</p><script>
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(predicate, ms) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error('timed out');
    await sleep(20);
  }
}
async function calls(count) {
  let ok = 0, refused = 0;
  while (ok + refused < count) {
    const batch = [];
    for (let i = Math.min(200, count - ok - refused); i > 0; i--) {
      batch.push(window.__VELD__.core.invoke('set_zoom', {percent: 100}));
    }
    for (const settled of await Promise.allSettled(batch)) settled.status === 'fulfilled' ? ok++ : refused++;
  }
  return {ok, refused};
}
async function notifications(count) {
  let shown = 0, failed = 0;
  while (shown + failed < count) {
    const batch = [];
    for (let i = Math.min(50, count - shown - failed); i > 0; i--) {
      const note = new Notification('Soak ' + (shown + failed + i), {body: 'a message of the day'});
      batch.push(new Promise((resolve) => { note.onshow = () => resolve(note); note.onerror = () => resolve(null); }));
    }
    for (const note of await Promise.all(batch)) {
      if (note) { shown++; note.close(); } else failed++;
    }
  }
  return {shown, failed};
}
function downloads(names) {
  // Each download in a frame of its own; the last batch's frames are done by now.
  document.querySelectorAll('iframe').forEach((frame) => frame.remove());
  for (const name of names) {
    const frame = document.createElement('iframe');
    frame.src = '/file/' + name;
    document.body.appendChild(frame);
  }
  return {started: names.length};
}
async function popups(count) {
  let closed = 0;
  for (let i = 0; i < count; i++) {
    const popup = window.open('/popup', '_blank', 'width=320,height=240');
    if (!popup) continue;
    await until(() => {
      try { return popup.location.pathname === '/popup' && popup.document.readyState === 'complete'; }
      catch (error) { return false; }
    }, 30000);
    popup.close();
    await until(() => popup.closed, 30000);
    closed++;
  }
  return {closed};
}
const RUN = {calls, notifications, downloads, popups};
(async () => {
  await fetch('/ready', {method: 'POST'});
  for (;;) {
    const job = await (await fetch('/job')).json();
    if (job.kind === 'idle') continue;
    if (job.kind === 'reload') {
      location.reload();
      return;
    }
    let result;
    try { result = await RUN[job.kind](job.arg); } catch (error) { result = {error: String(error)}; }
    await fetch('/done', {method: 'POST', body: JSON.stringify({id: job.id, result})});
  }
})();
</script></body></html>"""

POPUP = b"<!doctype html><html><head><title>Pop-up</title></head><body><p>a pop-up</p></body></html>"


class SoakServer(LocalServer):
    """Serves the page, the pop-up and the files, and hands the page one job at a time: the page
    asks for /job (held until there is one), runs it and posts the result to /done."""

    def __init__(self):
        self.jobs = queue.Queue()
        self.changed = threading.Condition()
        self.results = {}
        self.ready = 0
        self.next_id = 0
        super().__init__(self.answer, self.note)

    def answer(self, path):
        if path == "/job":
            try:
                return json.dumps(self.jobs.get(timeout=JOB_WAIT)).encode(), "application/json"
            except queue.Empty:
                return b'{"kind": "idle"}', "application/json"
        if path.startswith("/file/"):
            name = path.rsplit("/", 1)[1]
            return (bytes(range(256)) * (DOWNLOAD_SIZE // 256), "application/octet-stream",
                    {"Content-Disposition": f'attachment; filename="{name}"'})
        if path.startswith("/popup"):
            return POPUP, "text/html"
        return PAGE.encode(), "text/html"

    def note(self, path, body):
        with self.changed:
            if path == "/ready":
                self.ready += 1
            elif path == "/done":
                done = json.loads(body)
                self.results[done["id"]] = done["result"]
            self.changed.notify_all()

    def wait(self, predicate, timeout, what):
        with self.changed:
            if not self.changed.wait_for(predicate, timeout):
                raise RuntimeError(f"the page did not finish {what} within {timeout} s")

    def run(self, kind, arg=None, timeout=300):
        """Has the page run one job; answers its result."""
        self.next_id += 1
        job = self.next_id
        self.jobs.put({"id": job, "kind": kind, "arg": arg})
        self.wait(lambda: job in self.results, timeout, kind)
        result = self.results.pop(job)
        if "error" in result:
            raise RuntimeError(f"{kind}: {result['error']}")
        return result

    def reload(self):
        with self.changed:
            seen = self.ready
        self.jobs.put({"id": 0, "kind": "reload"})
        self.wait(lambda: self.ready > seen, 60, "a reload")


# --- what the bench measures ---------------------------------------------------------------------

def status_kib(pid, *fields):
    values = dict.fromkeys(fields, 0)
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in values:
                values[name] = int(rest.split()[0])
    return values


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        return next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))


def shared_memory_kib(pid):
    """Resident shared memory by who maps it: the X server's image transfer pool (System V
    segments, the toolkit's drawing), the engine's shared bitmaps (its memfds), anything else."""
    parts = {"x11_images": 0, "engine_bitmaps": 0, "other": 0}
    part = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5:
                name = fields[5] if len(fields) > 5 else ""
                shared = fields[1].endswith("s")
                part = None if not shared else ("x11_images" if name.startswith("/SYSV")
                                                else "engine_bitmaps" if name.startswith("/memfd:WebKit") else "other")
            elif part and fields[0] == "Rss:":
                parts[part] += int(fields[1])
    return parts


def descendants(pid):
    """The processes started under `pid` (the engine's processes, with any sandbox between)."""
    parents = {}
    for entry in os.scandir("/proc"):
        if entry.name.isdigit():
            try:
                stat = Path(entry.path, "stat").read_text()
            except OSError:
                continue
            parents.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(int(entry.name))
    found, waiting = [], list(parents.get(pid, []))
    while waiting:
        child = waiting.pop()
        found.append(child)
        waiting += parents.get(child, [])
    return found


def engine_memory(pid):
    """{process name: {"count", "rss", "pss"}} (KiB) over the processes under the host."""
    by_name = {}
    for child in descendants(pid):
        try:
            name = Path(f"/proc/{child}/comm").read_text().strip()
            rss = status_kib(child, "VmRSS")["VmRSS"]
            pss = pss_kib(child)
        except (OSError, StopIteration):
            continue
        entry = by_name.setdefault(name, {"count": 0, "rss": 0, "pss": 0})
        entry["count"] += 1
        entry["rss"] += rss
        entry["pss"] += pss
    return by_name


def open_files(pid):
    """{kind: count} of the open descriptors: sockets, pipes, event descriptors, files by path."""
    kinds = {}
    for fd in os.scandir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(fd.path)
        except OSError:
            continue
        kind = target.split(":[")[0] if ":[" in target else target
        kinds[kind] = kinds.get(kind, 0) + 1
    return kinds


def sample(app, settle):
    time.sleep(settle)
    pid = app.process.pid
    memory = status_kib(pid, "VmRSS", "RssAnon", "RssFile", "RssShmem")
    return {"at": time.time(), "rss": memory["VmRSS"], "rss_anon": memory["RssAnon"], "rss_file": memory["RssFile"],
            "rss_shmem": memory["RssShmem"], "shared": shared_memory_kib(pid),
            "pss": pss_kib(pid), "fds": len(os.listdir(f"/proc/{pid}/fd")), "open_files": open_files(pid),
            "threads": len(os.listdir(f"/proc/{pid}/task")), "windows": len(app.windows(visible=False)),
            "engine": engine_memory(pid)}


# --- the activities ------------------------------------------------------------------------------

class Day:
    def __init__(self, app, server, bus, tray, item, folder):
        self.app, self.server, self.bus, self.tray, self.item = app, server, bus, tray, item
        self.folder = folder
        self.downloaded = 0
        self.notified = 0

    def calls(self, count):
        result = self.server.run("calls", count)
        if result != {"ok": count, "refused": 0}:
            raise RuntimeError(f"bridge calls: {result}")

    def notifications(self, count):
        result = self.server.run("notifications", count)
        if result != {"shown": count, "failed": 0}:
            raise RuntimeError(f"notifications: {result}")
        self.notified += count
        # Every one reached the server, and every one was withdrawn again.
        self.bus.wait_for(lambda calls: sum(c["method"] == "Notify" for c in calls) >= self.notified, timeout=60)
        # (A download that ends while the window is not in front announces itself too; those stay.)
        wait_until(lambda: not any(n["summary"].startswith("Soak ") for n in list(self.bus.notifications.values())),
                   timeout=60, message="every notification withdrawn")

    def downloads(self, count):
        for first in range(0, count, DOWNLOAD_BATCH):
            names = [f"soak-{self.downloaded + n:04d}.bin" for n in range(min(DOWNLOAD_BATCH, count - first))]
            self.server.run("downloads", names)
            self.downloaded += len(names)
            wait_until(lambda: all(self.complete(name) for name in names), timeout=120,
                       message=f"downloads up to {names[-1]}")

    def complete(self, name):
        path = self.folder / name
        return path.exists() and path.stat().st_size == DOWNLOAD_SIZE

    def popups(self, count):
        result = self.server.run("popups", count, timeout=60 + 30 * count)
        if result != {"closed": count}:
            raise RuntimeError(f"pop-ups: {result}")

    def reloads(self, count):
        for _ in range(count):
            self.server.reload()

    def hide_show(self, count):
        for _ in range(count):
            self.tray.activate(self.item)
            wait_until(lambda: not self.app.windows("Soak"), timeout=30, message="the window hidden")
            self.tray.activate(self.item)
            wait_until(lambda: self.app.windows("Soak"), timeout=30, message="the window shown again")


def baseline(desktop, server, rounds, settle, work):
    """The pop-up rounds in the bare program: [{"rss", "rss_anon", "rss_shmem"}] (KiB) per round."""
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "bare_webview"], check=True, stdout=subprocess.DEVNULL)
    home = work / "bare-home"
    home.mkdir()
    env = desktop.full_env({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                            "XDG_CACHE_HOME": str(home / ".cache"), "XDG_DATA_HOME": str(home / ".local/share"),
                            "XDG_RUNTIME_DIR": str(work)})
    # A request for a job from the app's page may still be held: it must not take the first one.
    time.sleep(JOB_WAIT + 1)
    with server.changed:
        seen = server.ready
    process = subprocess.Popen([str(BUILD / "bare_webview"), server.url], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        server.wait(lambda: server.ready > seen, 60, "its first load in the bare program")
        samples = []
        for _ in range(rounds):
            result = server.run("popups", ROUND["popups"], timeout=60 + 30 * ROUND["popups"])
            if result != {"closed": ROUND["popups"]}:
                raise RuntimeError(f"pop-ups in the bare program: {result}")
            time.sleep(settle)
            memory = status_kib(process.pid, "VmRSS", "RssAnon", "RssShmem")
            samples.append({"rss": memory["VmRSS"], "rss_anon": memory["RssAnon"], "rss_shmem": memory["RssShmem"]})
        return samples
    finally:
        # Sampled already: nothing of it is kept, and its engine processes follow it.
        process.kill()
        process.wait()


# --- the report ----------------------------------------------------------------------------------

def mib(kib):
    return f"{kib / MIB:.1f} MiB"


def engine_line(engine):
    return ", ".join(f"{name} x{e['count']} RSS {mib(e['rss'])} Pss {mib(e['pss'])}"
                     for name, e in sorted(engine.items()))


def report(samples, rounds, only, seconds):
    start, end = samples[0], samples[-1]
    measured = samples[1:]
    print(f"\nsoak: {rounds} rounds of {', '.join(f'{ROUND[a]} {a}' for a in only)}; "
          f"first round warm-up; {seconds / 60:.1f} min")
    print(f"{'round':>5} {'RSS':>10} {'anon':>10} {'file':>10} {'shmem':>10} {'Pss':>10} {'fds':>4} {'thr':>4} "
          f"{'win':>4}  engine")
    for n, s in enumerate(samples):
        print(f"{n + 1:>5} {mib(s['rss']):>10} {mib(s['rss_anon']):>10} {mib(s['rss_file']):>10} "
              f"{mib(s['rss_shmem']):>10} {mib(s['pss']):>10} {s['fds']:>4} "
              f"{s['threads']:>4} {s['windows']:>4}  {engine_line(s['engine'])}")
    growth = end["rss"] - start["rss"]
    goals = {
        "host RSS growth after warm-up <= 5 MiB": growth <= GOAL_RSS_GROWTH_KIB,
        # Flat: no more at the end than after the warm-up. Idle threads of thread pools end a while
        # after their last work, so a count may also fall.
        "open fds flat": end["fds"] <= start["fds"],
        "threads flat": end["threads"] <= start["threads"],
    }
    change = {part: (end[part] - start[part]) / MIB for part in ("rss_anon", "rss_file", "rss_shmem")}
    print(f"\nhost RSS after warm-up {mib(start['rss'])}, at the end {mib(end['rss'])}: growth {growth / MIB:+.1f} MiB "
          f"(anonymous {change['rss_anon']:+.1f} MiB, files {change['rss_file']:+.1f} MiB, "
          f"shared memory {change['rss_shmem']:+.1f} MiB; peak {mib(max(s['rss'] for s in measured))})")
    shared = {part: (end["shared"][part] - start["shared"][part]) / MIB for part in start["shared"]}
    print(f"shared memory by its maker: X server image pool {mib(start['shared']['x11_images'])} -> "
          f"{mib(end['shared']['x11_images'])} ({shared['x11_images']:+.1f}), engine bitmaps "
          f"{mib(start['shared']['engine_bitmaps'])} -> {mib(end['shared']['engine_bitmaps'])} "
          f"({shared['engine_bitmaps']:+.1f}), other {shared['other']:+.1f} MiB")
    print(f"open fds {start['fds']} -> {end['fds']} (range {min(s['fds'] for s in measured)}-"
          f"{max(s['fds'] for s in measured)}); threads {start['threads']} -> {end['threads']} "
          f"(range {min(s['threads'] for s in measured)}-{max(s['threads'] for s in measured)}); "
          f"X windows {start['windows']} -> {end['windows']}")
    if end["open_files"] != start["open_files"]:
        kinds = set(start["open_files"]) | set(end["open_files"])
        changes = {k: end["open_files"].get(k, 0) - start["open_files"].get(k, 0) for k in sorted(kinds)}
        print("open fds that changed: " + ", ".join(f"{k} {n:+d}" for k, n in changes.items() if n))
    print(f"engine after warm-up: {engine_line(start['engine'])}")
    print(f"engine at the end:    {engine_line(end['engine'])}")
    return goals


def report_baseline(bare, app_samples, pop_ups_per_round):
    start, end = bare[0], bare[-1]
    pop_ups = pop_ups_per_round * (len(bare) - 1)
    growth = end["rss_anon"] - start["rss_anon"]
    app_growth = app_samples[-1]["rss_anon"] - app_samples[0]["rss_anon"]
    shmem = (end["rss_shmem"] - start["rss_shmem"]) / MIB
    print(f"\nbare program, the same {pop_ups} pop-ups after the warm-up: RSS {mib(start['rss'])} -> "
          f"{mib(end['rss'])} ({(end['rss'] - start['rss']) / MIB:+.1f} MiB; anonymous {growth / MIB:+.1f} MiB, "
          f"{growth / max(pop_ups, 1):.1f} KiB a pop-up; shared memory {shmem:+.1f} MiB)")
    print(f"anonymous growth of the app less the bare program's: {(app_growth - growth) / MIB:+.1f} MiB")


def print_goals(goals):
    for goal, met in goals.items():
        print(f"{'met' if met else 'NOT MET'}: {goal}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=10, help="tenths of a day; the first is the warm-up")
    parser.add_argument("--only", default=",".join(ROUND), help="activities, comma separated")
    parser.add_argument("--settle", type=float, default=3, help="seconds of quiet before each sample")
    parser.add_argument("--baseline", action="store_true", help="the same pop-ups in a bare engine program")
    args = parser.parse_args()
    only = args.only.split(",")
    unknown = set(only) - set(ROUND)
    if unknown or args.rounds < 2:
        parser.error(f"unknown activities {sorted(unknown)}" if unknown else "at least two rounds")

    work = Path(tempfile.mkdtemp(prefix="tarn-soak-"))
    # Without the X server's shared-memory images: the toolkit's pool of them grows in steps of
    # megabytes at moments no run controls, which says nothing about what the app keeps.
    desktop = Desktop(("-extension", "MIT-SHM")).start()
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    tray = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    server = SoakServer()
    app = TarnApp(desktop, work / "app")
    started = time.time()
    try:
        folder = work / "downloads"
        config = site_config(server.url, title="Soak", new_window=True, restore_last_url=False)
        config["download_dir"] = str(folder)
        app.pack(config)
        app.start()
        server.wait(lambda: server.ready > 0, 60, "its first load")
        app.wait_for_window("Soak", timeout=60)
        item = tray.wait_for_item()
        time.sleep(5)  # the start-up's own work (the first-show timer, services opened on first use) ends
        day = Day(app, server, bus, tray, item, folder)
        samples = []
        for round_number in range(args.rounds):
            times = {}
            for activity in only:
                began = time.time()
                getattr(day, activity)(ROUND[activity])
                times[activity] = round(time.time() - began, 1)
            samples.append(sample(app, args.settle))
            samples[-1]["seconds"] = times
            print(f"round {round_number + 1}/{args.rounds}: host RSS {mib(samples[-1]['rss'])}, "
                  f"fds {samples[-1]['fds']}, threads {samples[-1]['threads']}; seconds {times}", flush=True)
        if app.process.poll() is not None:
            raise RuntimeError(f"the app ended: {app.stderr()[-2000:]}")
        seconds = time.time() - started
        app.stop()
        goals = report(samples, args.rounds, only, seconds)
        bare = None
        if args.baseline and "popups" in only:
            bare = baseline(desktop, server, args.rounds, args.settle, work)
            report_baseline(bare, samples, ROUND["popups"])
        print_goals(goals)
        out = ROOT / "bench" / "results" / "soak.json"
        out.parent.mkdir(exist_ok=True)
        out.write_text(json.dumps({"date": time.strftime("%Y-%m-%dT%H:%M:%S"), "rounds": args.rounds, "only": only,
                                   "round": {a: ROUND[a] for a in only}, "seconds": round(seconds),
                                   "samples": samples, "goals": goals, "bare_program_popups": bare}, indent=2) + "\n")
        return 0 if all(goals.values()) else 1
    finally:
        app.stop()
        tray.stop()
        bus.stop()
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
