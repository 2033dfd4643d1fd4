"""The same desktop under an X11 and a Wayland session: windows shown, hidden and brought back, their
size kept, a tray that follows the panel as it comes and goes, and a window that stays reachable
when no panel shows the tray at all. The page tells whether its window is shown
(document.visibilityState), the same way under both sessions."""
import json
import subprocess
import time

import pytest

from desktop import SESSIONS
from notification_server import DesktopBus
from pages import visibility_script
from tarn import site_config, wait_until
from test_notifications import PAGE as NOTIFICATION_PAGE
from test_notifications import Page, notification
from tray_host import TrayHost

both_sessions = pytest.mark.parametrize("desktop", SESSIONS, indirect=True)

STATE_FOLDER = "com.tarn.a3c985c"


def page_site(server, title="t"):
    server.page("/", f"<html><head><title>{title}</title></head><body>{visibility_script()}page</body></html>")
    return server.origin + "/"


# What the test desktops cause and a user's does not: a headless compositor has no seat, and the
# sandboxed web process asks the desktop's settings portal, which these desktops lack, and the
# accessibility bus that an earlier test started on the same desktop, while these runs keep the
# program itself off it (GTK_A11Y=none).
DESKTOP_NOISE = ("gdk_seat_get_keyboard", "Failed to read portal settings", "Can't connect to a11y bus")


def desktop_complaints(stderr):
    """GTK's and GLib's criticals and warnings, less what the test desktops cause."""
    return [line for line in stderr.splitlines()
            if ("CRITICAL" in line or "WARNING **" in line) and not any(noise in line for noise in DESKTOP_NOISE)]


def tarn_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("[Tarn] ")]


def wm_state(tarn, window):
    return subprocess.run(["xprop", "-id", str(window), "WM_STATE"], env=tarn.desktop.full_env(),
                          capture_output=True, text=True).stdout


@both_sessions
def test_the_window_shows_hides_and_comes_back_and_keeps_its_size(tarn, server, desktop):
    tray_host = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        # The size of the last run, and a window kept above the others, which a Wayland window
        # cannot ask for: let go of with one line at most.
        folder = tarn.config_home / STATE_FOLDER
        folder.mkdir(parents=True)
        (folder / ".window-state.json").write_text(json.dumps({"tarn": {"width": 640, "height": 420}}))
        tarn.pack(site_config(page_site(server), title="Seen", always_on_top=True, width=700, height=500))
        tarn.start()
        server.wait_for_visibility("visible", timeout=20)
        item = tray_host.wait_for_item()

        tray_host.click_menu(item, "Hide")
        server.wait_for_visibility("hidden")
        tray_host.activate(item)
        server.wait_for_visibility("visible")
        tray_host.activate(item)
        server.wait_for_visibility("hidden")
        tray_host.click_menu(item, "Show")
        server.wait_for_visibility("visible")

        tray_host.click_menu(item, "Quit")
        assert tarn.wait_exit() == 0
    finally:
        tray_host.stop()
    saved = json.loads((folder / ".window-state.json").read_text())["tarn"]
    assert (saved["width"], saved["height"]) == (640, 420)
    # Only X11 tells a window where it is.
    assert ("x" in saved and "y" in saved) == (desktop.session == "x11")
    stderr = tarn.stderr()
    assert desktop_complaints(stderr) == []
    lines = tarn_lines(stderr)
    assert len(lines) <= (1 if desktop.session == "wayland" else 0), lines


@both_sessions
def test_a_panel_that_starts_late_or_restarts_gets_the_tray_item(tarn, server, desktop):
    tarn.pack(site_config(page_site(server), title="Late"))
    started = time.time()
    tarn.start()
    server.wait_for_visibility("visible", timeout=20)
    time.sleep(max(0.0, started + 3 - time.time()))

    bus = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    first = TrayHost(bus)
    try:
        item = first.wait_for_item()
        first.click_menu(item, "Hide")
        server.wait_for_visibility("hidden")
    finally:
        first.stop()
    second = TrayHost(bus)
    try:
        item = second.wait_for_item()
        second.activate(item)
        server.wait_for_visibility("visible")
        assert len(second.live_items()) == 1
    finally:
        second.stop()
    assert desktop_complaints(tarn.stderr()) == []


@both_sessions
def test_without_a_panel_start_to_tray_shows_the_window_and_a_panel_takes_over(tarn, server, desktop):
    tarn.pack(site_config(page_site(server), title="Reachable", start_to_tray=True, hide_on_close=True))
    tarn.start()
    server.wait_for_visibility("visible", timeout=20)
    wait_until(lambda: tarn_lines(tarn.stderr()), message="a line that says why")
    lines = tarn_lines(tarn.stderr())
    assert len(lines) == 1 and "tray" in lines[0], lines

    if desktop.session == "x11":
        # Closed while no panel shows the tray: minimised, so the taskbar still has it.
        window = tarn.wait_for_window("Reachable")
        subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=desktop.full_env(), check=True)
        wait_until(lambda: "Iconic" in wm_state(tarn, window), message="minimised on close")
        assert tarn.process.poll() is None

    tray_host = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        item = tray_host.wait_for_item()
        tray_host.click_menu(item, "Show")
        server.wait_for_visibility("visible")
        if desktop.session == "x11":
            # With the panel there, a close hides the window into the tray again.
            window = tarn.wait_for_window("Reachable")
            subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=desktop.full_env(), check=True)
            wait_until(lambda: not tarn.windows("Reachable"), message="hidden on close")
            wait_until(lambda: "Iconic" not in wm_state(tarn, window), message="withdrawn, not minimised")
            tray_host.click_menu(item, "Show")
            tarn.wait_for_window("Reachable")
    finally:
        tray_host.stop()
    assert len(tarn_lines(tarn.stderr())) == 1
    assert desktop_complaints(tarn.stderr()) == []


def startup_id(tarn, window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_STARTUP_ID"], env=tarn.desktop.full_env(),
                         capture_output=True, text=True).stdout
    return out.split("=", 1)[1].strip().strip('"') if "=" in out else None


@both_sessions
def test_a_click_on_a_notification_or_the_tray_brings_the_window_with_the_desktops_token(tarn, server, desktop):
    # Compositors that want a token before a window takes the focus send one with the click. On X11
    # the token is a startup-notification id, which the window carries as a property; the headless
    # compositor of the tests takes no tokens, so under Wayland the window is seen to come back.
    page = Page(server)
    server.page("/", NOTIFICATION_PAGE.replace("</body>", visibility_script() + "</body>"))
    bus = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    tray_host = TrayHost(bus)
    notifications = DesktopBus(bus).start()
    try:
        tarn.pack(site_config(server.origin + "/", title="Tokens"))
        tarn.start()
        server.wait_for_visibility("visible", timeout=20)
        item = tray_host.wait_for_item()
        assert page.call("send_notification", notification("tarn-1-token"))["ok"]
        shown = notifications.wait_for_call("Notify")

        tray_host.click_menu(item, "Hide")
        server.wait_for_visibility("hidden")
        notifications.click(shown["id"], token="notification-token-1")
        server.wait_for_visibility("visible")
        if desktop.session == "x11":
            window = tarn.wait_for_window("Tokens")
            wait_until(lambda: startup_id(tarn, window) == "notification-token-1", message="the click's token")

        tray_host.click_menu(item, "Hide")
        server.wait_for_visibility("hidden")
        tray_host.activate(item, token="tray-token-2")
        server.wait_for_visibility("visible")
        if desktop.session == "x11":
            wait_until(lambda: startup_id(tarn, window) == "tray-token-2", message="the tray host's token")
    finally:
        notifications.stop()
        tray_host.stop()
    assert desktop_complaints(tarn.stderr()) == []
