"""A program left in the tray gives back what its engine can rebuild once every window has been hidden
for a while, and its page keeps running: timers tick and notifications still reach the desktop."""
import time

import pytest

from notification_server import DesktopBus
from pages import command_script
from tarn import site_config, wait_until
from tray_host import TrayHost

RELEASED = "A hidden page gave back memory"
PAGE = ("<html><head><title>Away</title></head><body><h1>away</h1>"
        "<script>window.ticks = 0; setInterval(() => { window.ticks += 1; }, 250);</script>"
        + command_script() + "</body></html>")


@pytest.fixture
def tray_host(desktop):
    host = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    yield host
    host.stop()


@pytest.fixture
def desktop_bus(desktop):
    bus = DesktopBus(desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
    yield bus
    bus.stop()


def ticks(server, tag):
    server.run_in_page(f"fetch('/report', {{method: 'POST', body: JSON.stringify({{tag: '{tag}', ticks: window.ticks}})}})")
    return server.wait_for_report(lambda r: isinstance(r, dict) and r.get("tag") == tag, timeout=30)["ticks"]


def test_hidden_windows_give_back_memory_and_the_page_keeps_running(tarn, server, tray_host, desktop_bus):
    server.page("/", PAGE)
    tarn.pack(site_config(server.origin + "/", title="Away"))
    tarn.start()
    tarn.wait_for_window("Away")
    item = tray_host.wait_for_item()

    # Hidden for less than the while, then shown: nothing is given back, however long it is shown.
    tray_host.activate(item)
    wait_until(lambda: not tarn.windows("Away"), message="hidden")
    time.sleep(3)
    tray_host.activate(item)
    tarn.wait_for_window("Away")
    time.sleep(12)
    assert RELEASED not in tarn.stderr()

    tray_host.activate(item)
    wait_until(lambda: not tarn.windows("Away"), message="hidden again")
    wait_until(lambda: RELEASED in tarn.stderr(), timeout=60, message="the hidden page gave back memory")
    assert tarn.stderr().count(RELEASED) == 1

    before = ticks(server, "after-release")
    time.sleep(3)
    assert ticks(server, "later") > before, "the page's timer stopped"
    server.run_in_page("window.__VELD__.core.invoke('send_notification', {params: {id: 'away-1', title: 'Still here',"
                       " body: 'from the tray', icon: ''}})")
    desktop_bus.wait_for_call("Notify", lambda call: call["summary"] == "Still here", timeout=30)

    tray_host.activate(item)
    tarn.wait_for_window("Away")
    assert ticks(server, "shown") > before
