"""A program killed (SIGKILL) in the middle of its downloads leaves, once it has started again, no
partial or empty file under a download's name, and nothing it did not write is removed."""
import fcntl
import json
import os
import signal
from pathlib import Path

import pytest

from bridge_helpers import CALL_SCRIPT
from download_server import pattern
from tarn import site_config, wait_until

JOURNAL = "downloads-in-progress.json"

# Bodies that send their first pieces and then stall until the test ends.
STALLED = "/paced/{name}?size=400000&pieces=4&interval=0.05&hold=never"

OTHERS = b"written by someone else"


def frame(href, name):
    return (f"<html><body><a href='{href}' download='{name}'>{name}</a>"
            "<script>window.addEventListener('load', () => document.querySelector('a').click());</script>"
            "</body></html>")


def sizes(folder):
    return {p.name: p.stat().st_size for p in folder.iterdir()} if folder.exists() else {}


def journal_entries(tarn):
    path = tarn.config_home / "com.tarn.a3c985c" / JOURNAL
    return json.loads(path.read_text())["downloads"] if path.exists() else []


def process_tree(pid):
    """`pid` and every process below it (the web engine's processes, their sandbox)."""
    children = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            parent = int(stat.read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(stat.parent.name))
    found, waiting = [], [pid]
    while waiting:
        found.append(waiting.pop())
        waiting += children.get(found[-1], [])
    return found


def kill_all_at_once(pid):
    """Stops the program and its web processes before any is killed, so that none of them sees
    another end and tidies up: the end of a crash of the whole session."""
    stopped = set()
    while set(process_tree(pid)) - stopped:
        for each in set(process_tree(pid)) - stopped:
            try:
                os.kill(each, signal.SIGSTOP)
            except ProcessLookupError:
                pass
            stopped.add(each)
    for each in stopped:
        try:
            os.kill(each, signal.SIGKILL)
        except ProcessLookupError:
            pass


@pytest.mark.parametrize("whole_tree", [False, True], ids=["the program", "the program and its web processes"])
def test_a_download_killed_midway_leaves_nothing_behind_after_the_next_start(tarn, files, whole_tree):
    folder = tarn.home / "Downloads"
    frames = {
        "done": frame("/bytes/done?size=5000", "done.bin"),
        "stalled": frame(STALLED.format(name="stalled"), "stalled.bin"),
        "swapped": frame(STALLED.format(name="swapped"), "swapped.bin"),
    }
    for name, html in frames.items():
        files.page(f"{name}.html", html)
    calls = [{"params": {"url": files.url(STALLED.format(name=name)), "filename": f"{name}.bin"}}
             for name in ("command", "command-swapped")]
    files.page("index.html", "<html><head>" + CALL_SCRIPT + "</head><body>"
               + "".join(f"<iframe src='/page/{name}.html'></iframe>" for name in frames)
               + "".join(f"<script>call('download_file', {json.dumps(c)});</script>" for c in calls)
               + "</body></html>")
    tarn.pack(site_config(files.url("/page/index.html"), title="Killed"))
    tarn.start()

    def midway():
        found = sizes(folder)
        return (found.get("done.bin") == 5000 and "stalled.bin" in found and found.get("stalled.bin.wkdownload", 0) > 0
                and "swapped.bin" in found and found.get("command.bin", 0) > 0
                and found.get("command-swapped.bin", 0) > 0)

    wait_until(midway, timeout=30, message="the downloads under way")
    wait_until(lambda: len(journal_entries(tarn)) == 4, message="the journal of the four downloads under way")
    # Other programs put their own files where a reservation and a partial download were.
    for name in ("swapped.bin", "command-swapped.bin"):
        (folder / "elsewhere").write_bytes(OTHERS)
        (folder / "elsewhere").rename(folder / name)
    if whole_tree:
        kill_all_at_once(tarn.process.pid)
    else:
        tarn.process.kill()
    tarn.process.wait(10)
    tarn.log.close()
    left = sizes(folder)
    assert left["command.bin"] > 0, left
    if whole_tree:
        # Nothing tidied up: the reservation looks like a finished empty download.
        assert left["stalled.bin"] == 0 and left["stalled.bin.wkdownload"] > 0, left

    files.page("index.html", "<html><body><script>"
               "fetch('/report', {method: 'POST', body: JSON.stringify({again: true})});</script></body></html>")
    tarn.start()
    files.wait_for_report(lambda r: "again" in r, timeout=30)
    # The next start removed what the killed run left unfinished and kept the rest. (The engine's
    # own processes, when they outlive the program, remove their work and whatever is under its
    # name, a file that replaced the reservation too.)
    expected = {"done.bin": 5000, "command-swapped.bin": len(OTHERS)}
    if whole_tree:
        expected["swapped.bin"] = len(OTHERS)
    assert sizes(folder) == expected
    assert (folder / "done.bin").read_bytes() == pattern(5000)
    assert all((folder / name).read_bytes() == OTHERS for name in expected if name != "done.bin")
    assert journal_entries(tarn) == []


# Asks the bridge something over and over, and reports each answer: the bridge is answered on the
# window's user-interface thread, so the answers stop while that thread waits. The download starts
# once the test lets it.
ASKING = """<script>
window.addEventListener('load', async () => {
  let started = false;
  for (let asked = 1; ; asked++) {
    await call('no_such_command', {});
    await report({answered: asked});
    if (!started && (await fetch('/page/go.html')).ok) {
      started = true;
      const frame = document.createElement('iframe');
      frame.src = '/page/held.html';
      document.body.append(frame);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
});
</script>"""


@pytest.mark.parametrize("taken", ["before the start", "before the download"])
def test_the_window_keeps_answering_while_another_process_holds_the_journal(tarn, files, taken):
    folder = tarn.home / "Downloads"
    files.page("held.html", frame("/paced/held.bin?size=400000&pieces=4&interval=0.05&hold=held", "held.bin"))
    files.page("index.html", f"<html><head>{CALL_SCRIPT}{ASKING}</head><body></body></html>")
    tarn.pack(site_config(files.url("/page/index.html"), title="Held"))
    data = tarn.config_home / "com.tarn.a3c985c"
    data.mkdir(parents=True)
    # Another process of the application holds the journal's lock from then until the download
    # has begun.
    with open(data / "downloads-in-progress.lock", "w") as lock:
        if taken == "before the start":
            fcntl.flock(lock, fcntl.LOCK_EX)
        tarn.start()
        files.wait_for_report(lambda r: r.get("answered", 0) >= 2, timeout=30)
        fcntl.flock(lock, fcntl.LOCK_EX)
        files.page("go.html", "go")
        files.wait_for_request("/paced/held.bin")
        asked = max(r.get("answered", 0) for r in files.reports)
        files.wait_for_report(lambda r: r.get("answered", 0) >= asked + 5, timeout=20)
        assert not (data / JOURNAL).exists()
        fcntl.flock(lock, fcntl.LOCK_UN)
    # The turns it waited for come once the lock is free, in order.
    wait_until(lambda: [e["path"] for e in journal_entries(tarn)] == [str(folder / "held.bin")], timeout=15,
               message="the download recorded")
    files.release("held")
    wait_until(lambda: sizes(folder) == {"held.bin": 400000}, timeout=20, message="the download saved")
    wait_until(lambda: not (data / JOURNAL).exists(), timeout=15, message="the record removed")
    assert (folder / "held.bin").read_bytes() == pattern(400000)
