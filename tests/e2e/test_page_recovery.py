"""What a window does when its page cannot be shown or the engine leaves a browser's job to us: the
renderer ends, the network fails, printing, spelling and the hovered link's address."""
import json
import os
import signal
import socket
import time

import pytest

from accessibility import AccessibilityBus
from pages import PageServer, report_script
from tarn import site_config, wait_until

LOAD_REPORT = report_script("{loaded: performance.timeOrigin}")


@pytest.fixture(scope="module")
def a11y(desktop):
    bus = AccessibilityBus(desktop)
    yield bus
    bus.stop()


def web_processes(pid):
    """The engine's web processes started by the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def loads(server):
    return [r for r in server.reports if isinstance(r, dict) and "loaded" in r]


def find(a11y, tarn, role, name, showing=True):
    return any(node["role"] == role and node["name"] == name and (node["showing"] or not showing)
               for node in a11y.tree(tarn.process.pid))


def test_a_killed_renderer_reloads_the_page_and_the_fourth_end_in_a_minute_shows_the_error_page(
        tarn, server, a11y):
    server.page("/", "<html><body><p>content</p>" + LOAD_REPORT + "</body></html>")
    tarn.pack(site_config(server.origin + "/", title="Crashy"))
    tarn.start(extra_env=a11y.app_env())
    tarn.wait_for_window("Crashy")
    wait_until(lambda: len(loads(server)) == 1, 20, "the first load")

    for kill in range(1, 5):
        processes = wait_until(lambda: web_processes(tarn.process.pid), 20, "a web process")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        if kill < 4:
            wait_until(lambda: len(loads(server)) == kill + 1, 30, f"the load after kill {kill}")
    wait_until(lambda: find(a11y, tarn, "push button", "Reload"), 30, "the error page's Reload button")
    assert find(a11y, tarn, "heading", "This page isn't working")
    assert len(loads(server)) == 4
    ends = [line for line in tarn.stderr().splitlines() if line.startswith("[Tarn] The page's web process crashed")]
    assert len(ends) == 4, tarn.stderr()
    assert "showing an error page" in ends[-1] and "reloading the page" in ends[0]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_start_without_the_server_shows_the_offline_page_and_loads_the_site_once_it_is_up(tarn, a11y):
    port = free_port()
    origin = f"http://127.0.0.1:{port}"
    tarn.pack(site_config(origin + "/app", title="Offline"))
    tarn.start(extra_env=a11y.app_env())
    tarn.wait_for_window("Offline")
    wait_until(lambda: find(a11y, tarn, "heading", "Can't reach 127.0.0.1"), 30, "the offline page")
    assert find(a11y, tarn, "push button", "Try again")
    assert "[Tarn] Can't reach 127.0.0.1" in tarn.stderr()

    server = PageServer(port=port)
    try:
        server.page("/app", "<html><body><p>online</p>" + LOAD_REPORT + "</body></html>")
        # The page tries again by itself, ten seconds after the failure, at the address that failed.
        wait_until(lambda: loads(server), 40, "the site loaded by itself")
        assert server.requests[0]["path"] == "/app"
    finally:
        server.stop()
