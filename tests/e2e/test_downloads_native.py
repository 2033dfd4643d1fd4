"""Downloads the web engine starts itself (a download attribute, blob: and data: addresses, an
attachment) land in the download folder under the naming rules, never over an existing file."""
import subprocess
import time

import pytest

from desktop import SESSIONS
from download_server import pattern
from tarn import site_config

# Records every status toast the host shows, with what the page then displays. The page script's
# own listener is on the window too and was added first, so `tarnToast` exists when this one runs.
TOAST_RECORDER = """<script>
function report(value) { fetch('/report', {method: 'POST', body: JSON.stringify(value)}); }
window.addEventListener('DOMContentLoaded', () => {
  const show = window.tarnToast;
  window.tarnToast = (message) => {
    show(message);
    const shown = [...document.body.children].filter((e) => e.tagName === 'DIV').pop();
    report({toast: message, shown: shown ? shown.textContent : null});
  };
  report({ready: typeof show});
});
</script>"""


def frame_page(anchor, script=""):
    """A frame whose one link starts a download as soon as the frame has loaded. Each download gets
    a frame of its own: a second navigation of one frame would cancel the first before it turns
    into a download."""
    return (f"<html><body>{anchor}<script>{script}"
            "window.addEventListener('load', () => document.querySelector('a').click());</script></body></html>")


def start(tarn, files, frames, download_dir=None, env=None):
    """Opens the app on a page with one frame per download (name to frame page)."""
    for name, html in frames.items():
        files.page(f"{name}.html", html)
    body = "".join(f"<iframe src='/page/{name}.html'></iframe>" for name in frames)
    files.page("index.html", f"<html><head>{TOAST_RECORDER}</head><body>{body}</body></html>")
    config = site_config(files.url("/page/index.html"), title="Downloads")
    if download_dir is not None:
        config["download_dir"] = download_dir
    tarn.pack(config)
    tarn.start(env)
    if tarn.desktop.session == "x11":
        tarn.wait_for_window("Downloads", timeout=20)
    assert files.wait_for_report(lambda r: "ready" in r)["ready"] == "function"


def contents(folder):
    return {p.name: p.stat().st_size for p in folder.iterdir()} if folder.exists() else {}


def wait_for_files(folder, expected, timeout=20):
    """Waits until `folder` holds exactly the names of `expected` with their sizes."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if contents(folder) == expected:
            return
        time.sleep(0.1)
    assert contents(folder) == expected


@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)
def test_download_attribute_saves_next_to_an_existing_file_and_blob_and_data_urls_save_with_toasts(tarn, files, desktop):
    folder = tarn.home / "Downloads"
    folder.mkdir()
    (folder / "report.pdf").write_bytes(b"the user's own report")
    start(tarn, files, {
        "report": frame_page("<a href='/bytes/served.pdf?size=300000' download='report.pdf'>report</a>"),
        "data": frame_page("<a href='data:text/plain,from%20data' download='data.txt'>data</a>"),
        "blob": frame_page("<a download='notes.txt'>blob</a>",
                           "document.querySelector('a').href ="
                           " URL.createObjectURL(new Blob(['hello from a blob'], {type: 'text/plain'}));"),
    })
    wait_for_files(folder, {"report.pdf": 21, "report-1.pdf": 300000, "data.txt": 9, "notes.txt": 17})
    assert (folder / "report.pdf").read_bytes() == b"the user's own report"
    assert (folder / "report-1.pdf").read_bytes() == pattern(300000)
    assert (folder / "data.txt").read_text() == "from data"
    assert (folder / "notes.txt").read_text() == "hello from a blob"
    # Each of the three shows the start and the saved toast, as the download command does.
    saved = "Download successful, saved to download directory~"
    files.wait_for_report(lambda r: len([t for t in files.reports if t.get("toast") == saved]) == 3)
    shown = [r for r in files.reports if "toast" in r]
    assert all(r["shown"] == r["toast"] for r in shown)
    assert sorted(r["toast"] for r in shown) == sorted(["Start downloading~"] * 3 + [saved] * 3)


def test_two_same_named_downloads_answered_together_get_two_names(tarn, files):
    folder = tarn.home / "Saved" / "app"
    # The server answers both requests at the same moment, so both names are chosen before
    # either download has written anything.
    start(tarn, files, {
        "one": frame_page("<a href='/bytes/1?size=2000000&gate=pair' download='pair.bin'>1</a>"),
        "two": frame_page("<a href='/bytes/2?size=1500000&gate=pair' download='pair.bin'>2</a>"),
    }, download_dir="~/Saved/app")
    deadline = time.time() + 20
    while sorted(contents(folder).values()) != [1500000, 2000000] and time.time() < deadline:
        time.sleep(0.1)
    assert sorted(contents(folder)) == ["pair-1.bin", "pair.bin"]
    assert sorted(contents(folder).values()) == [1500000, 2000000]


def test_attachments_and_hostile_suggested_names_stay_inside_the_folder(tarn, files):
    folder = tarn.home / "Downloads"
    folder.mkdir()
    # A file under the engine's working name for keep.bin is neither written over nor moved.
    (folder / "keep.bin.wkdownload").write_bytes(b"mine")
    start(tarn, files, {
        "attach": frame_page("<a href='/bytes/attached.bin?size=1000&attach=1'>attachment</a>"),
        "keep": frame_page("<a href='/bytes/k?size=100' download='keep.bin'>keep</a>"),
        "evil": frame_page("<a href='/bytes/e?size=10' download='../../evil.txt'>evil</a>"),
        "dots": frame_page("<a href='/bytes/d?size=20' download='..'>dots</a>"),
        "colon": frame_page("<a href='/bytes/c?size=30' download='C:evil.txt'>colon</a>"),
    })
    deadline = time.time() + 20
    while len(contents(folder)) < 6 and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    found = contents(folder)
    assert (folder / "keep.bin.wkdownload").read_bytes() == b"mine"
    assert found.pop("keep.bin.wkdownload") == 4
    assert found.pop("keep-1.bin") == 100
    assert found.pop("attached.bin") == 1000
    assert sorted(found.values()) == [10, 20, 30], found
    assert all(not name.startswith(".") and "/" not in name for name in found)
    assert not (tarn.home / "evil.txt").exists() and not (tarn.root / "evil.txt").exists()


def test_a_body_cut_off_leaves_nothing_behind(tarn, files):
    folder = tarn.home / "Downloads"
    start(tarn, files, {
        "cut": frame_page("<a href='/cut?size=3000000&sent=1000000' download='cut.bin'>cut</a>"),
        "after": frame_page("<a href='/bytes/after?size=10&delay=1.5' download='after.bin'>after</a>"),
    })
    files.wait_for_request("/cut")
    wait_for_files(folder, {"after.bin": 10})
    time.sleep(1)
    assert contents(folder) == {"after.bin": 10}


@pytest.mark.parametrize("download_dir, env, expected_toast, expected_line", [
    ("downloads", {"LANG": "C.UTF-8"}, "Cannot save to the download directory~",
     "[Tarn] Failed to resolve download destination: Download directory must be an absolute path or ~/path"),
    ("~//absolute", {"LANG": "zh_TW.UTF-8", "LC_ALL": "en_US.UTF-8"}, "无法保存到下载目录~",
     "[Tarn] Failed to resolve download destination: "
     "Download directory after ~/ must be relative to the home directory"),
])
def test_a_destination_that_cannot_be_resolved_cancels_logs_and_shows_the_cannot_save_toast(
        tarn, files, download_dir, env, expected_toast, expected_line):
    start(tarn, files, {"file": frame_page("<a href='/bytes/f?size=10' download='f.bin'>file</a>")},
          download_dir=download_dir, env=env)
    toast = files.wait_for_report(lambda r: "toast" in r)
    assert toast == {"toast": expected_toast, "shown": expected_toast}
    deadline = time.time() + 5
    while expected_line not in tarn.stderr() and time.time() < deadline:
        time.sleep(0.1)
    assert expected_line in tarn.stderr()
    assert not (tarn.root / "downloads").exists()
    assert not (tarn.home / "Downloads").exists()
    assert not (tarn.home / "absolute").exists()


def test_closing_the_window_during_a_download_leaves_nothing_behind(tarn, files):
    folder = tarn.home / "Downloads"
    start(tarn, files, {"endless": frame_page("<a href='/trickle' download='endless.bin'>endless</a>")})
    window = tarn.wait_for_window("Downloads")
    deadline = time.time() + 20
    while not any(size > 0 for size in contents(folder).values()) and time.time() < deadline:
        time.sleep(0.1)
    assert contents(folder), "the download did not start"
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=tarn.desktop.full_env(), check=True)
    assert tarn.wait_exit(timeout=15) == 0
    time.sleep(1)
    assert contents(folder) == {}
