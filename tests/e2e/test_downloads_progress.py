"""Downloads the user can follow and find: the window's own download strip (read through the
accessibility bus, as a screen reader reads it, and clicked with the pointer), the combined progress
on the launcher entry, cancelling, and the notification with its actions when a download ends while
its window is away."""
import json
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest

from bridge_helpers import CALL_SCRIPT
from download_server import pattern
from notification_server import DesktopBus
from tarn import site_config, wait_until
from test_downloads_native import frame_page

PROBE = Path(__file__).with_name("a11y_probe.py")
# The desktop's switches that keep programs off the accessibility bus, taken away for these runs.
ACCESSIBLE = {"NO_AT_BRIDGE": None, "GTK_A11Y": None}

TOAST_RECORDER = """<script>
window.addEventListener('DOMContentLoaded', () => {
  const show = window.tarnToast;
  window.tarnToast = (message) => { show(message); report({toast: message}); };
  report({ready: typeof show});
});
</script>"""


@pytest.fixture
def desktop_bus(desktop):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"], file_manager=True).start()
    yield bus
    bus.stop()


def start(tarn, files, frames=(), body="", env=None, **window):
    """Opens the app on a page that records toasts, with one frame per engine download."""
    for index, (href, name) in enumerate(frames):
        files.page(f"frame{index}.html", frame_page(f"<a href='{href}' download='{name}'>{name}</a>"))
    frames_html = "".join(f"<iframe src='/page/frame{index}.html'></iframe>" for index in range(len(frames)))
    files.page("index.html", f"<html><head>{CALL_SCRIPT}{TOAST_RECORDER}</head><body>{frames_html}{body}</body></html>")
    tarn.pack(site_config(files.url("/page/index.html"), title="Downloads", **window))
    tarn.start({**ACCESSIBLE, **(env or {})})
    tarn.wait_for_window("Downloads", timeout=20)
    assert files.wait_for_report(lambda r: "ready" in r)["ready"] == "function"


def toasts(files):
    return [r["toast"] for r in files.reports if "toast" in r]


def strip(tarn):
    """The labels, buttons and progress bars the program's windows show, read off the accessibility bus."""
    out = subprocess.run([sys.executable, str(PROBE), str(tarn.process.pid)], env=tarn.desktop.full_env(),
                         capture_output=True, text=True, timeout=60)
    return json.loads(out.stdout) if out.returncode == 0 and out.stdout.strip() else []


def wait_for_strip(tarn, predicate, timeout=30, message="strip"):
    last = []

    def check():
        nonlocal last
        last = strip(tarn)
        return predicate(last)
    try:
        wait_until(check, timeout=timeout, message=message)
        return last
    except AssertionError as failure:
        raise AssertionError(f"{failure}; the strip showed {last}") from None


def named(widgets, role, name):
    return next((w for w in widgets if w["role"] == role and w["name"] == name), None)


def click(tarn, widget):
    x, y = widget["x"] + widget["width"] // 2, widget["y"] + widget["height"] // 2
    tarn.xdotool("mousemove", "--sync", str(x), str(y), check=True)
    tarn.xdotool("click", "1", check=True)


def progress_updates(desktop_bus):
    return [u["properties"] for u in desktop_bus.launcher_updates if "progress-visible" in u["properties"]]


@pytest.fixture
def accessible(desktop):
    desktop.start_accessibility()


# The command's page: it calls download_file once loaded, and reports the answer.
COMMAND = """<script>
window.addEventListener('load', async () => {
  report({answer: await call('download_file', {params: %s})});
});
</script>"""


@pytest.mark.parametrize("kind", ["engine", "command"])
def test_a_slow_download_shows_on_the_strip_and_the_launcher_and_cancelling_leaves_no_file(
        tarn, files, desktop_bus, accessible, kind):
    folder = tarn.home / "Downloads"
    slow = "/paced/slow.bin?size=4000000&pieces=40&interval=0.25&hold=slow"
    if kind == "engine":
        start(tarn, files, [(slow, "slow.bin")])
    else:
        start(tarn, files, body=COMMAND % json.dumps({"url": files.url(slow), "filename": "slow.bin"}))
    files.wait_for_request("/paced/slow.bin")

    # Running for more than a second: the strip shows the name, the bytes and the share, and Cancel.
    widgets = wait_for_strip(tarn, lambda w: named(w, "push button", "Cancel") and any(
        re.fullmatch(r"\d+(\.\d)? (KB|MB) of 3\.8 MB \(\d+%\)", x["name"]) for x in w), message="progress row")
    assert named(widgets, "label", "slow.bin")
    assert not named(widgets, "push button", "Open") and not named(widgets, "push button", "Show in folder")
    window = tarn.wait_for_window("Downloads")
    geometry = tarn.geometry(window)
    cancel = named(widgets, "push button", "Cancel")
    # At the bottom of the window that started it.
    assert geometry["y"] + geometry["height"] / 2 < cancel["y"] <= geometry["y"] + geometry["height"]

    # The launcher entry shows the combined progress, moving.
    desktop_bus.wait_for(lambda updates: len({round(p["progress"], 3) for p in progress_updates(desktop_bus)
                                              if p["progress-visible"]}) >= 2, what="launcher_updates")
    assert all(0 <= p["progress"] <= 1 for p in progress_updates(desktop_bus))

    click(tarn, cancel)
    wait_for_strip(tarn, lambda w: named(w, "label", "Cancelled") and not named(w, "push button", "Cancel"),
                   message="cancelled row")
    desktop_bus.wait_for(lambda updates: progress_updates(desktop_bus)[-1]["progress-visible"] is False,
                         what="launcher_updates")
    wait_until(lambda: not folder.exists() or not list(folder.iterdir()), timeout=15, message="no file left")
    if kind == "command":
        answer = files.wait_for_report(lambda r: "answer" in r)["answer"]
        assert answer["ok"] is False
    # Cancelled by the user: no failure to announce. The row goes after a few seconds.
    assert "Download failed~" not in toasts(files)
    wait_for_strip(tarn, lambda w: not named(w, "label", "slow.bin"), timeout=20, message="row gone")
    assert not folder.exists() or not list(folder.iterdir())


def test_updates_are_at_most_ten_a_second_and_a_finished_row_offers_open_and_show_in_folder(
        tarn, files, desktop_bus, accessible):
    start(tarn, files, [("/paced/fine.bin?size=2000000&pieces=400&interval=0.01&hold=fine", "fine.bin")])
    wait_for_strip(tarn, lambda w: named(w, "label", "fine.bin"), message="row")
    time.sleep(2)
    files.release("fine")
    wait_for_strip(tarn, lambda w: named(w, "push button", "Open") and named(w, "push button", "Show in folder")
                   and named(w, "label", "Downloaded"), message="finished row")
    assert (tarn.home / "Downloads" / "fine.bin").read_bytes() == pattern(2000000)
    updates = [u for u in desktop_bus.launcher_updates if "progress-visible" in u["properties"]]
    assert updates[-1]["properties"]["progress-visible"] is False
    # About four seconds of 400 pieces, published at most ten times a second.
    assert 2 <= len(updates) <= 60, len(updates)


def test_a_download_that_ends_while_the_window_is_away_is_announced_with_its_actions(
        tarn, files, desktop_bus, accessible):
    folder = tarn.home / "Downloads"
    # The recorder is the default application for PDF files in the test's own XDG folders.
    record = tarn.root / "opened.txt"
    recorder = tarn.root / "recorder.sh"
    recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    recorder.chmod(0o755)
    applications = tarn.home / ".local/share/applications"
    applications.mkdir(parents=True)
    (applications / "recorder.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={recorder} %f\nMimeType=application/pdf;\n")
    tarn.config_home.mkdir(parents=True, exist_ok=True)
    (tarn.config_home / "mimeapps.list").write_text("[Default Applications]\napplication/pdf=recorder.desktop\n")

    names = ["opened.pdf", "shown.pdf", "clicked.pdf"]
    start(tarn, files, [(f"/paced/{name}?size=300000&pieces=3&interval=0.2&hold={name}", name) for name in names],
          hide_on_close=True)
    for name in names:
        files.wait_for_request(f"/paced/{name}")
    window = tarn.wait_for_window("Downloads")
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=tarn.desktop.full_env(), check=True)
    wait_until(lambda: not tarn.windows("Downloads"), message="window hidden")

    def finish(name):
        files.release(name)
        return desktop_bus.wait_for_call("Notify", lambda call: call["summary"] == f"{name} downloaded")

    opened = finish("opened.pdf")
    assert opened["actions"] == ["default", "Open", "open", "Open", "show-in-folder", "Show in folder"]
    desktop_bus.click(opened["id"], "open")
    wait_until(lambda: record.exists() and record.read_text().strip(), timeout=20, message="recorder launched")
    assert record.read_text().split("\n")[0] == str(folder / "opened.pdf")

    shown = finish("shown.pdf")
    desktop_bus.click(shown["id"], "show-in-folder")
    call = desktop_bus.wait_for(lambda calls: calls[-1] if calls else None, what="file_manager_calls")
    assert call["method"] == "ShowItems"
    assert call["uris"] == [(folder / "shown.pdf").as_uri()]

    clicked = finish("clicked.pdf")
    assert not tarn.windows("Downloads")
    desktop_bus.click(clicked["id"])
    tarn.wait_for_window("Downloads")
    assert {p.name for p in folder.iterdir()} == set(names)


@pytest.mark.parametrize("language, start_toast, failed_toast", [
    ("C.UTF-8", "Start downloading~", "Download failed~"),
    ("zh_CN.UTF-8", "开始下载中~", "下载失败~"),
])
def test_an_engine_download_cut_off_half_way_shows_the_failed_toast(tarn, files, language, start_toast,
                                                                   failed_toast):
    start(tarn, files, [("/cut?size=3000000&sent=1000000", "cut.bin")], env={"LANG": language})
    files.wait_for_report(lambda r: r.get("toast") == failed_toast, timeout=30)
    assert toasts(files) == [start_toast, failed_toast]
    time.sleep(1)
    folder = tarn.home / "Downloads"
    assert not folder.exists() or not list(folder.iterdir())


# Opens a pop-up of its own, starts a download there, and closes the pop-up a few seconds later.
FROM_A_POPUP = """<script>
window.addEventListener('load', () => {
  const popup = window.open();
  popup.document.write("<a href='%s' download='gone.bin'>gone</a>");
  popup.document.close();
  popup.document.querySelector('a').click();
  report({popup: true});
  setTimeout(() => { popup.close(); report({closed: true}); }, 3000);
});
</script>"""


def criticals(output):
    return [line for line in output.splitlines() if "CRITICAL" in line]


def test_a_row_ends_with_its_window_and_the_download_still_reports(tarn, files, desktop_bus):
    held = "/paced/gone.bin?size=3000000&pieces=30&interval=0.2&hold=gone"
    start(tarn, files, body=FROM_A_POPUP % files.url(held))
    files.wait_for_request("/paced/gone.bin")
    files.wait_for_report(lambda r: "closed" in r)
    # The pop-up is gone while its download goes on: the progress keeps being published for a while.
    wait_until(lambda: len(tarn.windows()) == 1, message="pop-up closed")
    time.sleep(2)
    assert criticals(tarn.stderr()) == []
    files.release("gone")
    # The end still reaches the user: there is no window to show it in, so a notification tells.
    desktop_bus.wait_for_call("Notify", lambda call: call["summary"] == "gone.bin downloaded", timeout=30)
    assert (tarn.home / "Downloads" / "gone.bin").read_bytes() == pattern(3000000)
    desktop_bus.wait_for(lambda updates: progress_updates(desktop_bus)
                         and progress_updates(desktop_bus)[-1]["progress-visible"] is False, what="launcher_updates")
    assert any(p["progress-visible"] for p in progress_updates(desktop_bus))
    time.sleep(1)
    assert criticals(tarn.stderr()) == []
