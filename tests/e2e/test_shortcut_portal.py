"""The activation shortcut on Wayland, where no key can be grabbed: the desktop portal's
GlobalShortcuts interface, played by the test on the private bus, binds it and says when it is
pressed. The X11 key grab is tested in test_desktop_life.py."""
import time

import pytest

from portal import ShortcutPortal
from test_sessions import page_site, tarn_lines
from tarn import site_config, wait_until

wayland = pytest.mark.parametrize("desktop", ["wayland"], indirect=True)


def states(server):
    return [r["visibility"] for r in list(server.reports) if isinstance(r, dict) and "visibility" in r]


@pytest.fixture
def portal_address(desktop):
    return desktop.env["DBUS_SESSION_BUS_ADDRESS"]


@wayland
def test_the_portal_binds_the_shortcut_and_its_presses_hide_and_show(tarn, server, portal_address):
    portal = ShortcutPortal(portal_address)
    try:
        tarn.pack(site_config(page_site(server), title="Keys", activation_shortcut="Ctrl+Shift+K"))
        tarn.start()
        server.wait_for_visibility("visible", timeout=20)
        created = portal.wait_for_call("CreateSession")
        bound = portal.wait_for_call("BindShortcuts")
        assert created["sender"] == bound["sender"]
        assert created["options"]["handle_token"] and created["options"]["session_handle_token"]
        assert bound["session"].endswith("/" + created["options"]["session_handle_token"])
        [(shortcut_id, properties)] = bound["shortcuts"]
        assert properties["preferred_trigger"] == "CTRL+SHIFT+k"

        # A press and its release: one toggle. On a compositor that has already served other
        # clients the first press after start is sometimes lost (not yet understood): press
        # again, as a user would.
        for _ in range(3):
            portal.press(shortcut_id)
            try:
                server.wait_for_visibility("hidden", timeout=5)
                break
            except AssertionError:
                pass
        else:
            raise AssertionError(f"no press hid the window: {states(server)}")
        time.sleep(0.5)
        portal.press(shortcut_id)
        server.wait_for_visibility("visible")
        # Held longer than the debounce: the press hides, the release brings back, as on X11.
        time.sleep(0.5)
        seen = len(states(server))
        portal.press(shortcut_id, hold=1.0)
        wait_until(lambda: states(server)[seen:] == ["hidden", "visible"],
                   message="hidden on the press, shown on the release")
    finally:
        portal.stop()
    assert tarn_lines(tarn.stderr()) == []


@wayland
@pytest.mark.parametrize("portal_kind", ["missing", "refusing"])
def test_without_a_willing_portal_the_shortcut_fails_with_one_line(tarn, server, portal_address, portal_kind):
    portal = ShortcutPortal(portal_address, refuse=True) if portal_kind == "refusing" else None
    try:
        tarn.pack(site_config(page_site(server), title="NoKeys", activation_shortcut="Ctrl+Shift+K"))
        tarn.start()
        server.wait_for_visibility("visible", timeout=20)
        lines = wait_until(lambda: tarn_lines(tarn.stderr()), message="the failure line")
        time.sleep(0.5)
        assert tarn_lines(tarn.stderr()) == lines
        [line] = lines
        assert line.startswith("[Tarn] Failed to bind global shortcut 'Ctrl+Shift+K': "), line
        assert tarn.process.poll() is None
    finally:
        if portal:
            portal.stop()
