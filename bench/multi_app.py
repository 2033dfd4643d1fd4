#!/usr/bin/python3
"""Several site apps at once, as people run them (mail, chat and a calendar side by side): N apps
(default 3) packaged with identities of their own, each on a realistic page (bench/realistic_page.py)
of a site of its own (127.0.0.1, 127.0.0.2, ... each with its own server), against N bare GtkWindow +
WebKitWebView programs (bench/bare_webview.c) and N Chromium `--app` windows sharing one profile.

Each kind is started one program after another, each waiting for its page's load event; 5 s after
the last load the Pss of everything it started is summed (the processes under each program started,
and any that left that tree but carry the run's mark in their environment, as a browser's helpers
may), with its anonymous part, and their memory as if alone on the machine (anonymous and shared
memory by Pss, each mapped file once at its largest resident size in any of them: the Pss of shared
libraries falls when other programs on the machine map them too). Then one more is started on one
more site, and the sums again 5 s after its load: the cost of one more app. Kinds are interleaved, their order turning from round to round; medians over the
rounds. The X server runs without its shared-memory extension (see bench/startup.py).

Kinds: tarn (the packaged app as shipped), tarn-composited (packaged with "compositing_without_gpu":
true, the engine's own GL compositing kept where GL draws in software), bare, bare-painted (the bare
program with the engine set up as the app sets it up where GL draws in software: what the app's own
process holds beyond it is the host's own share), chromium. For each kind the report also gives the
program's own process per app (the engine's and the sandbox's left out).

Run: bench/multi_app.py [--apps 3] [--rounds 7] [--kinds tarn,bare,chromium]
(needs a built tree and /usr/bin/chromium for its kind; starts its own Xvfb, window manager, session
bus and tray host)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import realistic_page  # noqa: E402
from local_server import LocalServer  # noqa: E402
from bench_run import bench_desktop, pack_site  # noqa: E402
from private_home import private_home_env  # noqa: E402
from startup import BUILD, ROOT, by_process, pss_kib, stop, tree  # noqa: E402

KINDS = ("tarn", "tarn-composited", "bare", "bare-painted", "chromium")
ENGINE_PROCESSES = ("WebKit", "bwrap", "xdg-dbus-proxy")
MARK = "TARN_MULTI_APP_RUN"
PAGE = realistic_page.build()
CHROMIUM = "/usr/bin/chromium"


class Site(LocalServer):
    """The realistic page on a loopback address of its own; notes its load events."""

    def __init__(self, host):
        self.loaded = threading.Event()
        super().__init__(lambda path: PAGE.get(path.split("?")[0], (b"", "text/plain")),
                         lambda path, body: self.loaded.set() if path == "/loaded" else None, host=host)


def pack_apps(work, sites, composited):
    """One packaged program per site, each with an identity of its own; their command lines."""
    kind = "composited" if composited else "shipped"
    commands = []
    for n, site in enumerate(sites, 1):
        config = json.loads((ROOT / "config" / "tarn.json").read_text())
        config["windows"][0].update(url=site.url, title=f"Site {n}")
        config["compositing_without_gpu"] = composited
        identity = {"productName": f"Site {n}", "identifier": f"com.tarn.bench.site{n}", "version": "1.0.0",
                    "mainBinaryName": f"site{n}"}
        program = pack_site(BUILD, work / f"pack-{kind}-{n}", config, identity)
        commands.append(lambda url, path=program: [str(path)])
    return commands


def chromium_command(profile):
    flags = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
             "--password-store=basic", "--window-size=1200,780", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # its sandbox refuses to run as root
    return lambda url: [CHROMIUM, *flags, f"--app={url}"]


def marked(mark):
    """The processes whose environment carries `MARK=mark`."""
    wanted = f"{MARK}={mark}".encode()
    found = []
    for entry in os.scandir("/proc"):
        if entry.name.isdigit():
            try:
                if wanted in Path(entry.path, "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:
                continue
    return found


def members(started, mark):
    pids = set(marked(mark))
    for process in started:
        pids.update(tree(process.pid))
    return sorted(pids)


def mapped_files_kib(pids):
    """The resident size of each file the processes map, the largest of any one process: the files
    as if no other process on the machine mapped them. Files by device and inode: in the engine's
    sandbox the same library has another path (/lib for /usr/lib)."""
    largest = {}
    for pid in pids:
        size, file = {}, None
        try:
            with open(f"/proc/{pid}/smaps") as smaps:
                for line in smaps:
                    fields = line.split()
                    if fields[0][-1] != ":" and "-" in fields[0]:
                        # Shared memory is counted with the anonymous part, by Pss.
                        path = fields[5] if len(fields) > 5 else ""
                        ordinary = path.startswith("/") and not path.startswith(("/memfd:", "/SYSV", "/dev/"))
                        file = (fields[3], fields[4]) if ordinary and fields[4] != "0" else None
                    elif file and fields[0] == "Rss:":
                        size[file] = size.get(file, 0) + int(fields[1])
        except OSError:
            continue
        for file, kib in size.items():
            largest[file] = max(largest.get(file, 0), kib)
    return sum(largest.values())


def sample(started, mark):
    """Pss of the processes, its anonymous part, and their memory as if alone on the machine: the
    Pss of shared libraries also depends on what else runs (other programs of the engine or of the
    browser lower it), so the anonymous and shared-memory Pss plus each mapped file once."""
    pids = members(started, mark)
    anon, shmem = pss_kib(pids, "Pss_Anon:"), pss_kib(pids, "Pss_Shmem:")
    return {"pss": pss_kib(pids), "anon": anon, "alone": anon + shmem + mapped_files_kib(pids),
            "processes": len(pids), "parts": by_process(pids)}


def launch(command, url, env, site, timeout=60):
    site.loaded.clear()
    process = subprocess.Popen(command(url), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not site.loaded.wait(timeout):
        raise RuntimeError(f"no load event from {command(url)}")
    return process


def measure(kind, commands, sites, env, mark, settle):
    """{"total": the sum with N running, "more": the sum with one more}."""
    env = {**env, MARK: mark}
    started = []
    try:
        for n, site in enumerate(sites[:-1]):
            started.append(launch(commands[n], site.url, env, site))
        time.sleep(settle)
        result = {"total": sample(started, mark)}
        started.append(launch(commands[len(sites) - 1], sites[-1].url, env, sites[-1]))
        time.sleep(settle)
        result["more"] = sample(started, mark)
        return result
    finally:
        for process in reversed(started):
            stop(process)
        # What left the trees (a browser's helpers) ends with the run too.
        deadline = time.monotonic() + 10
        while (left := marked(mark)) and time.monotonic() < deadline:
            for pid in left:
                try:
                    os.kill(pid, 15)
                except ProcessLookupError:
                    pass
            time.sleep(0.2)


def mib(kib):
    return kib / 1024


def ratios(kind, other, medians, apps):
    (total, more, anon, alone, alone_more), theirs = medians[kind], medians[other]
    return (f"{kind}/{other}: {apps} apps Pss {total / theirs[0]:.2f}x (anonymous {anon / theirs[2]:.2f}x, as if alone "
            f"{alone / theirs[3]:.2f}x), one more {more / theirs[1]:.2f}x (as if alone {alone_more / theirs[4]:.2f}x)")


def report(results, kinds, apps):
    medians = {}
    for kind in kinds:
        runs = results[kind]
        total = statistics.median(mib(r["total"]["pss"]) for r in runs)
        anon = statistics.median(mib(r["total"]["anon"]) for r in runs)
        alone = statistics.median(mib(r["total"]["alone"]) for r in runs)
        more = statistics.median(mib(r["more"]["pss"] - r["total"]["pss"]) for r in runs)
        alone_more = statistics.median(mib(r["more"]["alone"] - r["total"]["alone"]) for r in runs)
        medians[kind] = (total, more, anon, alone, alone_more)
        totals = ", ".join(f"{mib(r['total']['pss']):.0f}" for r in runs)
        mores = ", ".join(f"{mib(r['more']['pss'] - r['total']['pss']):+.0f}" for r in runs)
        processes = statistics.median(r["total"]["processes"] for r in runs)
        print(f"{kind}: {apps} apps {total:.0f} MiB Pss ({anon:.0f} anonymous; runs {totals}), "
              f"one more +{more:.0f} MiB (runs {mores}), {processes:.0f} processes; as if alone {alone:.0f} MiB, "
              f"one more +{alone_more:.0f} MiB")
        names = sorted({name for r in runs for name in r["total"]["parts"]})
        parts = []
        for name in names:
            pss = statistics.median(mib(r["total"]["parts"].get(name, (0, 0))[0]) for r in runs)
            parts.append(f"{name} {pss:.1f}")
        print(f"  {kind} per process name, MiB Pss: " + "; ".join(parts))
        own = [[value for name, value in r["total"]["parts"].items() if not name.startswith(ENGINE_PROCESSES)]
               for r in runs]
        own_pss = statistics.median(mib(sum(v[0] for v in values)) / apps for values in own)
        own_anon = statistics.median(mib(sum(v[1] for v in values)) / apps for values in own)
        print(f"  {kind} the program's own process, per app: {own_pss:.1f} MiB Pss, {own_anon:.1f} anonymous")
    for kind in kinds:
        for other in kinds:
            if kind != other and kind.startswith("tarn") and not other.startswith("tarn"):
                print(ratios(kind, other, medians, apps))
    if "tarn" in kinds and "tarn-composited" in kinds:
        print(ratios("tarn", "tarn-composited", medians, apps))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--apps", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--kinds", default="tarn,bare,chromium")
    parser.add_argument("--settle", type=float, default=5, help="seconds after the last load event")
    args = parser.parse_args()
    kinds = args.kinds.split(",")
    if set(kinds) - set(KINDS) or args.apps < 1:
        parser.error(f"kinds are {', '.join(KINDS)}; at least one app")
    sites = [Site(f"127.0.0.{n}") for n in range(1, args.apps + 2)]
    with bench_desktop("tarn-multi-app-") as (desktop, tray, work):
        commands = {}
        if "tarn" in kinds:
            commands["tarn"] = pack_apps(work, sites, composited=False)
        if "tarn-composited" in kinds:
            commands["tarn-composited"] = pack_apps(work, sites, composited=True)
        if "bare" in kinds:
            subprocess.run(["cmake", "--build", str(BUILD), "--target", "bare_webview"], check=True,
                           stdout=subprocess.DEVNULL)
            commands["bare"] = [lambda url: [str(BUILD / "bare_webview"), url]] * len(sites)
        if "bare-painted" in kinds:
            subprocess.run(["cmake", "--build", str(BUILD), "--target", "bare_webview"], check=True,
                           stdout=subprocess.DEVNULL)
            commands["bare-painted"] = [lambda url: [str(BUILD / "bare_webview"), "--painted", url]] * len(sites)
        print(f"load before: {os.getloadavg()[0]:.2f}", flush=True)
        results = {kind: [] for kind in kinds}
        for run in range(args.rounds):
            order = kinds[run % len(kinds):] + kinds[:run % len(kinds)]
            for kind in order:
                env = private_home_env(desktop, work, f"{kind}-{run}")
                if kind == "chromium":
                    commands[kind] = [chromium_command(Path(env["HOME"]) / "profile")] * len(sites)
                results[kind].append(measure(kind, commands[kind], sites, env, f"{kind}-{run}", args.settle))
            print(f"round {run + 1}/{args.rounds} done ({', '.join(order)}), load {os.getloadavg()[0]:.2f}",
                  flush=True)
        report(results, kinds, args.apps)
        print(f"load after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
