"""The demo that `./dev run` starts: its page is served by the program itself, so it shows without
any network, and each of its buttons reaches what Tarn adds to a site."""
import json
import subprocess
import time

import pytest

from notification_server import DesktopBus
from tarn import BUILD, ROOT, wait_until

DEMO = ROOT / "demo"
IDENTITY = json.loads((DEMO / "veld.conf.json").read_text())
TITLE = json.loads((DEMO / "tarn.json").read_text())["windows"][0]["title"]
GRAB = """
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, w, h = (int(v) for v in sys.argv[1:5])
pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
sys.stdout.buffer.write(pixbuf.get_pixels())
"""


@pytest.fixture
def desktop_bus(desktop):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield bus
    bus.stop()


def grab(tarn, x, y, width, height):
    """The screen's pixels in a rectangle."""
    return subprocess.run(["/usr/bin/python3", "-c", GRAB, str(x), str(y), str(width), str(height)],
                          env=tarn.desktop.full_env(), capture_output=True, check=True).stdout


def without_network():
    """The command prefix that runs a program in a network namespace of its own, when permitted."""
    probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
    return ["unshare", "--net"] if probe.returncode == 0 else []


def test_dev_run_shows_the_demo_without_network(tarn, desktop_bus):
    prefix = without_network()
    tarn.start(argv=prefix + [str(ROOT / "dev"), "run"], extra_env={"TARN_BUILD_DIR": str(BUILD)})
    window = tarn.wait_for_window(TITLE, timeout=120)
    tarn.xdotool("windowactivate", "--sync", str(window))
    time.sleep(0.5)
    # Only the demo page's own script answers the key with a notification.
    tarn.xdotool("key", "1")
    sent = desktop_bus.wait_for_call("Notify", lambda call: call["summary"] == "Hello from Tarn Demo")
    assert sent["hints"]["desktop-entry"] == IDENTITY["identifier"]
    assert (BUILD / "run/demo" / f"{IDENTITY['identifier']}.desktop").exists()


@pytest.fixture
def demo(tarn):
    tarn.binary = tarn.pack(None, config_text=(DEMO / "tarn.json").read_text(), identity=IDENTITY,
                            assets=DEMO / "site")
    tarn.start()
    window = tarn.wait_for_window(TITLE, timeout=30)
    tarn.xdotool("windowactivate", "--sync", str(window))
    time.sleep(1)
    return window


def press(tarn, window, *keys):
    """Keys typed into the window, as a person would after clicking into it."""
    tarn.xdotool("windowactivate", "--sync", str(window))
    for key in keys:
        tarn.xdotool("key", key, check=True)
        time.sleep(0.3)


def test_demo_buttons_reach_the_desktop(tarn, demo, desktop_bus):
    window = demo
    # Notification, and its click coming back to the page, which answers with another one.
    press(tarn, window, "1")
    first = desktop_bus.wait_for_call("Notify", lambda call: call["summary"] == "Hello from Tarn Demo")
    desktop_bus.click(first["id"])
    desktop_bus.wait_for_call("Notify", lambda call: call["summary"] == "Back in Tarn Demo")

    # Badge: up twice, then cleared, on the demo's own launcher entry.
    press(tarn, window, "2", "2", "3")
    updates = desktop_bus.wait_for_launcher_updates(3)
    assert {update["app_uri"] for update in updates} == {f"application://{IDENTITY['identifier']}.desktop"}
    assert [(u["properties"]["count"], u["properties"]["count-visible"]) for u in updates] == \
        [(1, True), (2, True), (0, False)]

    # The shortcut hides the window and brings it back.
    press(tarn, window, "ctrl+shift+d")
    wait_until(lambda: not tarn.windows(TITLE), message="hidden by the shortcut")
    time.sleep(0.5)
    tarn.xdotool("key", "ctrl+shift+d", check=True)  # no window of the program has the focus now
    tarn.wait_for_window(TITLE)


def test_demo_downloads_through_the_program_and_the_engine(tarn, demo, server):
    window = demo
    downloads = tarn.home / "Downloads"
    press(tarn, window, "5")
    # A file being downloaded is already there under its name, empty: wait for the whole of it.
    notes = downloads / "tarn-notes.txt"
    expected = (DEMO / "site/files/tarn-notes.txt").read_bytes()
    wait_until(lambda: notes.exists() and notes.read_bytes() == expected, message="the engine's download")

    # The address field is the fourth stop of the keyboard's tab order, its button the fifth.
    server.page("/report.csv", "a,b\n1,2\n", content_type="text/csv")
    press(tarn, window, "Tab", "Tab", "Tab", "Tab", "ctrl+a")
    tarn.xdotool("type", "--delay", "20", f"{server.origin}/report.csv", check=True)
    press(tarn, window, "Tab", "Return")
    fetched = downloads / "report.csv"
    wait_until(fetched.exists, timeout=20, message="the program's download")
    wait_until(lambda: fetched.read_text() == "a,b\n1,2\n", message="the whole file")
    server.wait_for_request("/report.csv")

    # The context menu of the logo saves the picture.
    geometry = tarn.geometry(window)
    x, y = geometry["x"] + geometry["width"] - 24 - 36, geometry["y"] + 20 + 36
    tarn.xdotool("mousemove", "--sync", str(x), str(y), check=True)
    tarn.xdotool("click", "3", check=True)
    time.sleep(0.5)
    tarn.xdotool("mousemove", "--sync", str(x - 30), str(y + 14), check=True)
    tarn.xdotool("click", "1", check=True)
    # A data: address names no file: the picture is saved as "image-<time>.svg".
    picture = (DEMO / "site/images/tarn.svg").read_bytes()
    pictures = wait_until(lambda: list(downloads.glob("image-*.svg")), message="the picture from the context menu")
    wait_until(lambda: pictures[0].read_bytes() == picture, message="the whole picture")
    assert len(list(downloads.glob("image-*.svg"))) == 1


def test_demo_windows_zoom_and_find(tarn, demo):
    window = demo
    geometry = tarn.geometry(window)
    # The page's title and the first line of its introduction: zoom and find change how they look.
    header = (geometry["x"] + 16, geometry["y"] + 16, 420, 80)

    def settled():
        """The header once it is drawn: two grabs alike, and more than one colour."""
        first = grab(tarn, *header)
        time.sleep(0.3)
        return first if grab(tarn, *header) == first and len(set(first[i:i + 3] for i in range(0, 3000, 3))) > 1 \
            else None

    plain = wait_until(settled, message="the page drawn")

    def changed():
        """The share of the header's pixels that differ from how it looked at first."""
        now = grab(tarn, *header)
        return sum(1 for i in range(0, len(now), 3) if now[i:i + 3] != plain[i:i + 3]) / (len(now) / 3)

    press(tarn, window, "8")
    wait_until(lambda: changed() > 0.05, message="the page drawn larger")
    press(tarn, window, "0")
    # Text drawn again at the same size may differ in a few edge pixels, never in its layout.
    wait_until(lambda: changed() < 0.01, message="the page back at 100%")
    press(tarn, window, "f")
    wait_until(lambda: changed() > 0.01, message="the matches of the find marked")
    press(tarn, window, "Escape")

    # A pop-up, then a new window: each one more window of the program.
    before = set(tarn.windows())
    press(tarn, window, "6")
    popup = wait_until(lambda: set(tarn.windows()) - before, message="the pop-up")
    press(tarn, window, "7")
    wait_until(lambda: len(set(tarn.windows()) - before - popup) == 1, message="the new window")
