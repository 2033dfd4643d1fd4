"""The "download_file" command called by a page through the bridge: files on disk, the promise's
answer and the status toasts the page shows."""
import json
import subprocess
import time
import urllib.request
from pathlib import Path

import pytest

from bridge_helpers import CALL_SCRIPT
from download_server import DownloadServer, pattern
from tarn import site_config

TOASTS = "Start downloading~", "Download successful, saved to download directory~", "Download failed~"

# Records the status toasts the host shows (the page script's listener runs first, see
# test_downloads_native) and runs the test's calls once the page is ready.
PAGE = """<!doctype html><html><head>%(call)s<script>
window.toasts = [];
window.addEventListener('DOMContentLoaded', () => {
  const show = window.tarnToast;
  window.tarnToast = (message) => {
    show(message);
    const shown = [...document.body.children].filter((e) => e.tagName === 'DIV').pop();
    window.toasts.push(shown ? shown.textContent : null);
  };
});
window.addEventListener('load', async () => {
  const results = [];
  for (const args of %(calls)s) {
    if (args.before) await fetch(args.before);
    results.push(await call('download_file', args.call));
  }
  // The last toast of a call can come a moment after its promise settles.
  await new Promise((resolve) => setTimeout(resolve, 500));
  report({results, toasts: window.toasts});
});
</script></head><body></body></html>"""


@pytest.fixture
def other():
    """Another origin: another host name, so that no cookie of the first one applies."""
    server = DownloadServer()
    server.origin = f"http://localhost:{server.port}"
    yield server
    server.stop()


def run_calls(tarn, files, calls, download_dir=None):
    files.page("index.html", PAGE % {"call": CALL_SCRIPT, "calls": json.dumps(calls)})
    config = site_config(files.url("/page/index.html?tab=1#top"), title="Command")
    if download_dir is not None:
        config["download_dir"] = download_dir
    tarn.pack(config)
    tarn.start()
    return files.wait_for_report(lambda r: "results" in r, timeout=60)


def params(url, filename, **extra):
    return {"call": {"params": {"url": url, "filename": filename, **extra}}}


def test_a_download_is_saved_beside_an_existing_file_with_start_and_success_toasts(tarn, files, other):
    folder = tarn.home / "Downloads"
    folder.mkdir()
    (folder / "report.pdf").write_bytes(b"mine")
    outcome = run_calls(tarn, files, [
        params(other.url("/bytes/r?size=700000"), "report.pdf", language="en-US"),
        params(other.url("/redirect/3"), "folder/chained.txt", language="zh-CN"),
    ])
    assert outcome["results"] == [{"ok": True, "value": None}, {"ok": True, "value": None}]
    assert outcome["toasts"] == [*TOASTS[:2], "开始下载中~", "下载成功，已保存到下载目录~"]
    assert (folder / "report.pdf").read_bytes() == b"mine"
    assert (folder / "report-1.pdf").read_bytes() == pattern(700000)
    assert (folder / "chained.txt").read_text() == "done"


def maps_http_library(pid):
    return "/libcurl." in Path(f"/proc/{pid}/maps").read_text()


def test_the_http_library_is_loaded_at_the_first_download_not_at_start(tarn, files):
    # The page holds its call at a gate until the test has looked at the running program.
    held = files.url("/bytes/held?gate=first&gate_count=2")
    files.page("index.html", PAGE % {"call": CALL_SCRIPT, "calls": json.dumps(
        [{**params(files.url("/bytes/f?size=5000"), "first.bin"), "before": held}])})
    tarn.pack(site_config(files.url("/page/index.html"), title="Command"))
    tarn.start()
    files.wait_for_request("/bytes/held", timeout=30)
    assert not maps_http_library(tarn.process.pid)
    urllib.request.urlopen(held, timeout=20).read()
    outcome = files.wait_for_report(lambda r: "results" in r, timeout=60)
    assert outcome["results"] == [{"ok": True, "value": None}]
    assert (tarn.home / "Downloads" / "first.bin").read_bytes() == pattern(5000)
    assert maps_http_library(tarn.process.pid)


def test_the_page_cookies_user_agent_and_referrer_go_with_each_request(tarn, files, other):
    folder = tarn.home / "Saved"
    page_url = files.url("/page/index.html?tab=1")
    outcome = run_calls(tarn, files, [
        {"before": "/set-cookie?cookie=hidden=1", **params(files.url("/echo"), "same.json", user_agent="Agent/1",
                                                           page_url=page_url + "#top")},
        params(other.url("/echo"), "other.json", page_url=page_url),
        # A page address of another site than the page is not used as the referrer.
        params(files.url("/echo"), "claimed.json", page_url=other.url("/secret?x=1")),
    ], download_dir="~/Saved")
    assert [r["ok"] for r in outcome["results"]] == [True, True, True]
    same = json.loads((folder / "same.json").read_text())
    assert same == {"Cookie": "hidden=1", "User-Agent": "Agent/1", "Referer": page_url}
    assert json.loads((folder / "other.json").read_text()) == {"Cookie": None, "User-Agent": None,
                                                                "Referer": files.origin + "/"}
    assert json.loads((folder / "claimed.json").read_text())["Referer"] is None


@pytest.mark.parametrize("call, error, toasts", [
    ({"params": {"url": "https://127.0.0.1:9/x"}},
     "invalid args `params` for command `download_file`: missing field `filename`", []),
    ({"params": {"url": 5, "filename": "x"}},
     "invalid args `params` for command `download_file`: invalid type: integer `5`, expected a string", []),
    ({"params": {"url": "blob:http://127.0.0.1/0b4f", "filename": "x", "language": None}},
     "Downloads require an HTTP(S) URL", [TOASTS[0], TOASTS[2]]),
    ({"params": {"url": "/status/404", "filename": "x"}},
     "Download failed with HTTP status 404 Not Found", [TOASTS[0], TOASTS[2]]),
    ({"params": {"url": "/cut?size=2000000&sent=600000", "filename": "cut.bin"}},
     "Failed to get chunk: ", [TOASTS[0]]),
])
def test_failures_reject_with_their_text_show_their_toasts_and_leave_no_file(tarn, files, call, error, toasts):
    url = call["params"].get("url")
    if isinstance(url, str) and url.startswith("/"):
        call["params"]["url"] = files.url(call["params"]["url"])
    outcome = run_calls(tarn, files, [{"call": call}])
    result = outcome["results"][0]
    assert result["ok"] is False
    assert result["error"].startswith(error) if error.endswith(": ") else result["error"] == error
    assert outcome["toasts"] == toasts
    folder = tarn.home / "Downloads"
    assert not folder.exists() or list(folder.iterdir()) == []


def test_a_destination_that_cannot_be_made_shows_the_cannot_save_toast(tarn, files):
    (tarn.home / "blocked").write_text("a file where the folder should be")
    outcome = run_calls(tarn, files, [params(files.url("/bytes/x?size=10"), "x.bin")], download_dir="~/blocked/sub")
    sub = tarn.home / "blocked" / "sub"
    assert outcome["results"] == [{"ok": False, "error": f"Cannot create download directory {sub}: Not a directory"}]
    assert outcome["toasts"] == [TOASTS[0], "Cannot save to the download directory~"]


def test_closing_the_window_during_a_download_ends_the_program_and_removes_the_partial_file(tarn, files):
    files.page("index.html", PAGE % {"call": CALL_SCRIPT,
                                     "calls": json.dumps([params(files.url("/trickle"), "endless.bin")])})
    tarn.pack(site_config(files.url("/page/index.html"), title="Endless"))
    tarn.start()
    window = tarn.wait_for_window("Endless", timeout=20)
    partial = tarn.home / "Downloads" / "endless.bin"
    deadline = time.time() + 20
    while not (partial.exists() and partial.stat().st_size > 0) and time.time() < deadline:
        time.sleep(0.1)
    assert partial.exists()
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=tarn.desktop.full_env(), check=True)
    assert tarn.wait_exit(timeout=15) == 0
    assert not partial.exists()


def test_quitting_while_a_download_waits_for_the_window_ends_at_once(tarn, files):
    # The redirect arrives after the window has closed: the download then asks the closing window
    # for the next address's cookies, which it can no longer answer.
    late = files.url("/to") + "?delay=2&url=" + files.url("/trickle")
    files.page("index.html", PAGE % {"call": CALL_SCRIPT, "calls": json.dumps([params(late, "late.bin")])})
    tarn.pack(site_config(files.url("/page/index.html"), title="Late"))
    tarn.start()
    window = tarn.wait_for_window("Late", timeout=20)
    files.wait_for_request("/to")
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=tarn.desktop.full_env(), check=True)
    # Not a measure of speed: before, the program sat out the window's time limits (10 s) and the
    # end-of-process wait for downloads (5 s).
    assert tarn.wait_exit(timeout=4) == 0
    assert not (tarn.home / "Downloads" / "late.bin").exists()
