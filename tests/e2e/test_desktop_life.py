"""Living on the desktop: tray, activation shortcut, hide on close, start to tray, more windows and
pop-ups, last address, window state, single instance."""
import json
import signal
import subprocess
import time

import pytest

from pages import command_script, report_script
from tarn import DEFAULT_IDENTITY, site_config, wait_until
from tray_host import TrayHost


@pytest.fixture
def tray_host(desktop):
    host = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    yield host
    host.stop()


def wmctrl(tarn, *args):
    subprocess.run(["wmctrl", *args], env=tarn.desktop.full_env(), check=True)


def plain_site(server, body="<h1>site</h1>"):
    server.page("/", f"<html><head><title>t</title></head><body>{body}</body></html>")
    return server.origin + "/"


@pytest.mark.parametrize("multi_window, language, expected", [
    (False, None, ["Hide", "Show", "Quit"]),
    (True, None, ["New Window", "Hide", "Show", "Quit"]),
    (True, "zh_TW.UTF-8", ["新增視窗", "隱藏", "顯示", "結束"]),
    (True, "zh_CN.UTF-8", ["新建窗口", "隐藏", "显示", "退出"]),
])
def test_tray_menu_items_and_language(tarn, server, tray_host, multi_window, language, expected):
    config = site_config(plain_site(server), title="Tray")
    config["multi_window"] = multi_window
    tarn.pack(config)
    tarn.start({"LANGUAGE": language} if language else None)
    item = tray_host.wait_for_item()
    assert [label for _, label in tray_host.menu(item)] == expected
    pixmaps = tray_host.property(item, "IconPixmap")
    assert pixmaps and pixmaps[0][0] > 0 and len(pixmaps[0][2]) == pixmaps[0][0] * pixmaps[0][1] * 4


def test_the_tray_item_is_named_after_the_app(tarn, server, tray_host):
    # Panels keep their settings per item id: two packaged apps must not share one.
    identity = dict(DEFAULT_IDENTITY, identifier="org.example.mail")
    tarn.pack(site_config(plain_site(server), title="Named"), identity=identity)
    tarn.start()
    assert tray_host.property(tray_host.wait_for_item(), "Id") == "org.example.mail"


def test_tray_click_toggles_and_menu_hides_shows_and_quits(tarn, server, tray_host):
    tarn.pack(site_config(plain_site(server), title="Toggle"))
    tarn.start()
    window = tarn.wait_for_window("Toggle")
    item = tray_host.wait_for_item()

    tray_host.activate(item)
    wait_until(lambda: not tarn.windows("Toggle"), message="hidden after a left click")
    tray_host.activate(item)
    tarn.wait_for_window("Toggle")

    # Minimised counts as out of sight: a click brings it back rather than hiding it.
    tarn.xdotool("windowminimize", str(window))
    time.sleep(0.5)
    tray_host.activate(item)
    wait_until(lambda: tarn.windows("Toggle"), message="shown after a click while minimised")

    tray_host.click_menu(item, "Hide")
    wait_until(lambda: not tarn.windows("Toggle"), message="hidden by Hide")
    tray_host.click_menu(item, "Show", group=True)
    tarn.wait_for_window("Toggle")

    tray_host.click_menu(item, "Quit")
    assert tarn.wait_exit() == 0


def test_hide_on_close_keeps_running_and_quit_saves_window_state(tarn, server, tray_host):
    tarn.pack(site_config(plain_site(server), title="Stay", hide_on_close=True, width=700, height=500))
    tarn.start()
    window = tarn.wait_for_window("Stay")
    tarn.xdotool("windowmove", "--sync", str(window), "120", "90")
    time.sleep(0.5)
    before = tarn.geometry(window)

    wmctrl(tarn, "-i", "-c", hex(window))
    wait_until(lambda: not tarn.windows("Stay"), message="hidden on close")
    time.sleep(0.5)
    assert tarn.process.poll() is None

    item = tray_host.wait_for_item()
    tray_host.click_menu(item, "Show")
    window = tarn.wait_for_window("Stay")
    wait_until(lambda: tarn.geometry(window)["x"] == before["x"], message="same place after showing again")
    tray_host.click_menu(item, "Quit")
    assert tarn.wait_exit() == 0

    state = json.loads((tarn.config_home / "com.tarn.a3c985c" / ".window-state.json").read_text())
    assert state["tarn"]["width"] == 700 and state["tarn"]["height"] == 500

    tarn.start()
    window = tarn.wait_for_window("Stay")
    restored = tarn.geometry(window)
    assert (restored["x"], restored["y"]) == (before["x"], before["y"])


@pytest.mark.parametrize("ending", ["close", "SIGTERM", "SIGINT", "SIGHUP"])
def test_the_window_size_survives_every_way_a_run_ends(tarn, server, ending):
    tarn.pack(site_config(plain_site(server), title="Sized", width=700, height=500))
    tarn.start()
    window = tarn.wait_for_window("Sized")
    tarn.xdotool("windowsize", "--sync", str(window), "640", "420")
    wait_until(lambda: (tarn.geometry(window)["width"], tarn.geometry(window)["height"]) == (640, 420),
               message="resized")
    if ending == "close":
        wmctrl(tarn, "-i", "-c", hex(window))
    else:
        tarn.process.send_signal(getattr(signal, ending))
    assert tarn.wait_exit() == 0

    tarn.start()
    window = tarn.wait_for_window("Sized")
    wait_until(lambda: (tarn.geometry(window)["width"], tarn.geometry(window)["height"]) == (640, 420),
               message="the size of the last run")


def test_closing_main_window_without_hide_on_close_ends_the_run(tarn, server):
    tarn.pack(site_config(plain_site(server), title="Bye"))
    tarn.start()
    window = tarn.wait_for_window("Bye")
    wmctrl(tarn, "-i", "-c", hex(window))
    assert tarn.wait_exit() == 0


def test_start_to_tray_keeps_main_window_hidden_until_show(tarn, server, tray_host):
    tarn.pack(site_config(plain_site(server), title="Tucked", start_to_tray=True))
    tarn.start()
    item = tray_host.wait_for_item()
    server.wait_for_request("/")
    time.sleep(4)  # past the first-show timer and the page load
    assert not tarn.windows("Tucked")
    tray_host.click_menu(item, "Show")
    tarn.wait_for_window("Tucked")


def test_start_to_tray_without_a_tray_shows_the_window(tarn, server):
    config = site_config(plain_site(server), title="NoTray", start_to_tray=True)
    config["system_tray"]["linux"] = False
    tarn.pack(config)
    tarn.start()
    tarn.wait_for_window("NoTray")


def test_shortcut_toggles_and_invalid_ones_are_reported(tarn, server):
    tarn.pack(site_config(plain_site(server), title="Keys", activation_shortcut="Ctrl+Shift+K"))
    tarn.start()
    tarn.wait_for_window("Keys")
    time.sleep(0.5)
    tarn.xdotool("key", "ctrl+shift+k")
    wait_until(lambda: not tarn.windows("Keys"), message="hidden by the shortcut")
    time.sleep(0.5)
    tarn.xdotool("key", "ctrl+shift+k")
    tarn.wait_for_window("Keys")
    assert "[Tarn]" not in tarn.stderr()


def test_a_quick_tap_handled_late_toggles_once(tarn, server):
    """A tap whose release reaches a busy program more than 300 ms after its press is still a tap:
    the keys' own times count, not when the program got to them."""
    tarn.pack(site_config(plain_site(server), title="Tap", activation_shortcut="Ctrl+Shift+K"))
    tarn.start()
    tarn.wait_for_window("Tap")
    time.sleep(0.5)
    tarn.xdotool("keydown", "ctrl+shift+k")
    time.sleep(0.1)
    tarn.process.send_signal(signal.SIGSTOP)
    try:
        tarn.xdotool("keyup", "ctrl+shift+k")
        time.sleep(0.6)
    finally:
        tarn.process.send_signal(signal.SIGCONT)
    wait_until(lambda: not tarn.windows("Tap"), message="hidden by the tap")
    time.sleep(1)
    assert not tarn.windows("Tap")
    tarn.xdotool("key", "ctrl+shift+k")
    tarn.wait_for_window("Tap")


def test_a_held_shortcut_does_not_flip_the_windows_while_held(tarn, server):
    tarn.pack(site_config(plain_site(server), title="Held", activation_shortcut="Ctrl+Shift+K"))
    tarn.start()
    tarn.wait_for_window("Held")
    time.sleep(0.5)
    tarn.xdotool("keydown", "ctrl+shift+k")
    try:
        wait_until(lambda: not tarn.windows("Held"), message="hidden by the press")
        # Held well past the keyboard's repeat delay: its repeats are not new presses.
        seen = set()
        deadline = time.time() + 2.5
        while time.time() < deadline:
            seen.add(bool(tarn.windows("Held")))
            time.sleep(0.1)
    finally:
        tarn.xdotool("keyup", "ctrl+shift+k")
    assert seen == {False}
    # Released after more than 300 ms, the key toggles once more.
    tarn.wait_for_window("Held")


@pytest.mark.parametrize("shortcut", ["Ctrl+Shift", "Ctrl++A", "A+B"])
def test_invalid_shortcut_prints_one_line_and_runs_on(tarn, server, shortcut):
    tarn.pack(site_config(plain_site(server), title="Bad", activation_shortcut=shortcut))
    tarn.start()
    tarn.wait_for_window("Bad")
    lines = [line for line in tarn.stderr().splitlines() if line.startswith("[Tarn]")]
    assert len(lines) == 1
    assert lines[0].startswith(f"[Tarn] Invalid activation shortcut '{shortcut}': ")


def test_new_windows_and_popup_take_consecutive_labels(tarn, server, tray_host):
    server.page("/", "<html><body>" + command_script() + "main</body></html>")
    config = site_config(server.origin + "/", title="Multi")
    config["multi_window"] = True
    tarn.pack(config)
    tarn.start()
    tarn.wait_for_window("Multi")
    item = tray_host.wait_for_item()
    tray_host.click_menu(item, "New Window")
    wait_until(lambda: len(tarn.windows("Multi")) == 2, message="first new window")
    tray_host.click_menu(item, "New Window")
    wait_until(lambda: len(tarn.windows("Multi")) == 3, message="second new window")
    # A pop-up from a page: the three windows' pages all poll, the first to ask opens it.
    server.run_in_page("const w = window.open('about:blank');"
                       " fetch('/report', {method: 'POST', body: JSON.stringify({popup: !!w})});")
    assert server.wait_for_report(lambda r: "popup" in r)["popup"] is True
    tarn.wait_for_window("about:blank")
    tray_host.click_menu(item, "Quit")
    assert tarn.wait_exit() == 0
    state = json.loads((tarn.config_home / "com.tarn.a3c985c" / ".window-state.json").read_text())
    assert {"tarn", "tarn-1", "tarn-2", "tarn-3"} <= set(state)


def test_second_launch_brings_back_the_main_window(tarn, server, tray_host):
    tarn.pack(site_config(plain_site(server), title="Once"))
    tarn.start()
    tarn.wait_for_window("Once")
    item = tray_host.wait_for_item()
    tray_host.click_menu(item, "Hide")
    wait_until(lambda: not tarn.windows("Once"), message="hidden")
    second = tarn.launch()
    assert second.returncode == 0
    tarn.wait_for_window("Once")
    assert len(tray_host.live_items()) == 1


def test_second_launch_after_a_killed_instance_starts_normally(tarn, server):
    tarn.pack(site_config(plain_site(server), title="Phoenix"))
    tarn.start()
    tarn.wait_for_window("Phoenix")
    tarn.process.kill()
    tarn.process.wait()
    tarn.start()
    tarn.wait_for_window("Phoenix")


def test_last_address_is_restored_but_not_with_incognito(tarn, server):
    server.page("/", "<html><body><script>"
                "if (!sessionStorage.moved) { sessionStorage.moved = 1; location.href = '/deeper?x=1'; }"
                "</script></body></html>")
    server.page("/deeper", "<html><body>deeper</body></html>")
    tarn.pack(site_config(server.origin + "/", title="Memory"))
    tarn.start()
    window = tarn.wait_for_window("Memory")
    server.wait_for_request("/deeper")
    time.sleep(0.5)
    wmctrl(tarn, "-i", "-c", hex(window))
    assert tarn.wait_exit() == 0
    saved = (tarn.config_home / "com.tarn.a3c985c" / "last-url.txt").read_text()
    assert saved == server.origin + "/deeper?x=1"

    server.requests.clear()
    tarn.start()
    tarn.wait_for_window("Memory")
    first = server.wait_for_request("/deeper")
    assert not any(r["path"] == "/" for r in server.requests[:server.requests.index(first)])
    tarn.stop()

    server.requests.clear()
    tarn.pack(site_config(server.origin + "/", title="Memory", incognito=True))
    tarn.start()
    tarn.wait_for_window("Memory")
    server.wait_for_request("/")


def _folder_in_place(path):
    path.mkdir()
    (path / "inside").write_text("x")


def _huge(path):
    with open(path, "wb") as file:
        file.truncate(64 << 20)  # 64 MiB of zero bytes, sparse on disk


def _unreadable_link(path):
    path.symlink_to(path)  # a link to itself: every open fails


JOURNAL = "downloads-in-progress.json"
DAMAGE = {
    "wrong types": lambda folder: (
        (folder / ".window-state.json").write_text('{"tarn": {"width": "wide", "x": ['),
        (folder / "last-url.txt").write_bytes(b"\xff\xfe not a url"),
        (folder / JOURNAL).write_text('{"downloads": [{"path": 7, "inode": "x"}, "/etc/passwd"]}')),
    "folders where files should be": lambda folder: (
        _folder_in_place(folder / ".window-state.json"), _folder_in_place(folder / "last-url.txt"),
        _folder_in_place(folder / JOURNAL)),
    "huge files": lambda folder: (
        _huge(folder / ".window-state.json"), _huge(folder / "last-url.txt"), _huge(folder / JOURNAL)),
    "binary": lambda folder: (
        (folder / ".window-state.json").write_bytes(bytes(range(256)) * 64),
        (folder / "last-url.txt").write_bytes(bytes(range(256)) * 64),
        (folder / JOURNAL).write_bytes(bytes(range(256)) * 64)),
    "links that lead nowhere": lambda folder: (
        _unreadable_link(folder / ".window-state.json"), _unreadable_link(folder / "last-url.txt"),
        _unreadable_link(folder / JOURNAL)),
}


@pytest.mark.parametrize("damage", DAMAGE, ids=list(DAMAGE))
def test_damaged_state_files_never_stop_the_app(tarn, server, damage):
    folder = tarn.config_home / "com.tarn.a3c985c"
    folder.mkdir(parents=True)
    DAMAGE[damage](folder)
    tarn.pack(site_config(plain_site(server), title="Sturdy"))
    tarn.start()
    tarn.wait_for_window("Sturdy")
    server.wait_for_request("/")


def test_window_open_with_new_window_off_grants_only_about_blank(tarn, server):
    # The page scripts route window.open before any of the site's scripts runs, but a form aimed at
    # a new window goes straight to the engine: the host's own rule has the last word.
    server.page("/", "<html><body><form action='/other' target='_blank'></form><script>"
                "var blank = window.open('about:blank') !== null;"
                "document.forms[0].submit();"
                "setTimeout(function () { fetch('/report', {method: 'POST', body: JSON.stringify({blank: blank})}); },"
                " 1000);"
                "</script></body></html>")
    server.page("/other", "<html><head><title>Other</title></head><body>other</body></html>")
    tarn.pack(site_config(server.origin + "/", title="Opener"))
    tarn.start()
    report = server.wait_for_report(lambda r: "blank" in r)
    assert report == {"blank": True}
    tarn.wait_for_window("about:blank")
    assert not [r for r in server.requests if r["path"].startswith("/other")], server.requests
    assert not tarn.windows("Other")


def test_second_launch_with_multi_window_opens_another_window_and_only_main_hides_on_close(tarn, server):
    config = site_config(plain_site(server), title="Many", hide_on_close=True)
    config["multi_window"] = True
    tarn.pack(config)
    tarn.start()
    tarn.wait_for_window("Many")
    assert tarn.launch().returncode == 0
    wait_until(lambda: len(tarn.windows("Many")) == 2, message="a window for the second launch")
    windows = tarn.windows("Many")
    # The newer window is an additional one: closing it closes it, and the app runs on.
    wmctrl(tarn, "-i", "-c", hex(max(windows)))
    wait_until(lambda: len(tarn.windows("Many")) == 1, message="the additional window closed")
    # Destroyed, not hidden: one window of that title is left at all. The search may race the
    # window's destruction and see nothing at all, so it is asked again.
    wait_until(lambda: len(tarn.windows("Many", visible=False)) == 1, message="one window left in all")
    assert tarn.process.poll() is None


def active_window(tarn):
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=tarn.desktop.full_env(), capture_output=True,
                         text=True).stdout
    try:
        return int(out.split("#")[-1].strip().split(",")[0], 16)
    except ValueError:
        return None


def test_a_popup_comes_up_in_front_of_its_opener_with_the_focus(tarn, server):
    server.page("/", "<html><head><title>Opener</title></head><body style='margin:0'>"
                "<button id=b style='width:100vw;height:100vh' onclick=\"window.open('/popup', '_blank', "
                "'width=320,height=240')\">open</button></body></html>")
    server.page("/popup", "<html><head><title>Popup</title></head><body>pop-up</body></html>")
    tarn.pack(site_config(server.origin + "/", title="Opener", new_window=True))
    tarn.start()
    opener = tarn.wait_for_window("Opener")
    # The opener has the focus when the user clicks in it, as it would on a desktop.
    tarn.xdotool("windowactivate", "--sync", str(opener))
    wait_until(lambda: active_window(tarn) == opener, message="the opener active")
    tarn.xdotool("mousemove", "--window", str(opener), "100", "100", "click", "1")
    popup = wait_until(lambda: next((w for w in tarn.windows() if w != opener), None), message="the pop-up shown")
    wait_until(lambda: active_window(tarn) == popup, timeout=10, message="the pop-up active")
    assert tarn.xdotool("getwindowfocus").stdout.strip() == str(popup)
