"""What a window does when its page cannot be shown or the engine leaves a browser's job to us: the
renderer ends, the network fails, printing, spelling and the hovered link's address."""
import json
import os
import signal
import socket
import time

import subprocess
from pathlib import Path

import pytest

from accessibility import AccessibilityBus
from pages import PageServer, command_script, report_script
from tarn import site_config, wait_until, web_processes

LOAD_REPORT = report_script("{loaded: performance.timeOrigin}")


@pytest.fixture(scope="module")
def a11y(x11_desktop):
    bus = AccessibilityBus(x11_desktop)
    yield bus
    bus.stop()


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

    # The error page stands at the page's address: its button loads the page again.
    assert a11y.press(tarn.process.pid, "push button", "Reload")
    wait_until(lambda: len(loads(server)) == 5, 30, "the load after Reload")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_start_without_the_server_shows_the_offline_page_and_loads_the_site_once_it_is_up(tarn, a11y):
    port = free_port()
    address = f"http://127.0.0.1:{port}/app?x=1"
    tarn.pack(site_config(address, title="Offline"))
    tarn.start(extra_env=a11y.app_env())
    window = tarn.wait_for_window("Offline")
    wait_until(lambda: find(a11y, tarn, "heading", "Can't reach 127.0.0.1"), 30, "the offline page")
    assert "[Tarn] Can't reach 127.0.0.1 (Could not connect to 127.0.0.1: Connection refused); trying again in 10s" \
        in tarn.stderr()
    # Try again loads the address that failed, which fails again: the next wait is longer.
    assert a11y.press(tarn.process.pid, "push button", "Try again")
    wait_until(lambda: "trying again in 20s" in tarn.stderr(), 30, "the second failure")

    # The page stood in for the address: that is what the window remembers.
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=tarn.desktop.full_env(), check=False)
    assert tarn.wait_exit() == 0
    assert (tarn.config_home / "com.tarn.a3c985c" / "last-url.txt").read_text() == address

    tarn.start(extra_env=a11y.app_env())
    tarn.wait_for_window("Offline")
    wait_until(lambda: tarn.stderr().count("trying again in 10s") == 2, 30, "the offline page again")
    server = PageServer(port=port)
    try:
        server.page("/app", "<html><body><p>online</p>" + LOAD_REPORT + "</body></html>")
        # The page tries again by itself, ten seconds after the failure, at the address that failed.
        wait_until(lambda: loads(server), 40, "the site loaded by itself")
        assert server.requests[0]["path"] == "/app?x=1"
        assert not find(a11y, tarn, "heading", "Can't reach 127.0.0.1", showing=False)
    finally:
        server.stop()


def close_print_dialog(tarn, dialog):
    subprocess.run(["wmctrl", "-i", "-c", hex(dialog)], env=tarn.desktop.full_env(), check=False)
    wait_until(lambda: not tarn.windows("Print"), 15, "the print dialog closed")


def test_ctrl_p_and_window_print_open_the_print_dialog_unless_the_page_cancels_the_key(tarn, server):
    server.page("/", "<html><body><p>printable</p>" + command_script()
                + "<script>addEventListener('keydown', (e) => { if (window.keepKeys) e.preventDefault(); });"
                + "</script></body></html>")
    tarn.pack(site_config(server.origin + "/", title="Printer"))
    tarn.start()
    window = tarn.wait_for_window("Printer")
    tarn.xdotool("windowactivate", "--sync", str(window))
    tarn.xdotool("mousemove", "--window", str(window), "200", "300", "click", "1")
    time.sleep(1)
    tarn.xdotool("key", "ctrl+p")
    close_print_dialog(tarn, tarn.wait_for_window("Print", timeout=20))

    server.run_in_page("window.keepKeys = true;" + report_js("{keeping: true}"))
    server.wait_for_report(lambda r: isinstance(r, dict) and r.get("keeping"))
    tarn.xdotool("windowactivate", "--sync", str(window))
    tarn.xdotool("key", "ctrl+p")
    time.sleep(3)
    assert not tarn.windows("Print")

    server.run_in_page("window.print();")
    close_print_dialog(tarn, tarn.wait_for_window("Print", timeout=20))


def report_js(expression):
    return "fetch('/report', {method: 'POST', body: JSON.stringify(" + expression + ")});"


def spelling_dictionaries_loaded(pid):
    """Whether the program has its spelling library's dictionary providers in memory: the library
    loads them when the engine is first given languages to check, and never lets them go."""
    maps = Path(f"/proc/{pid}/maps").read_text()
    return "enchant_hunspell" in maps or "libhunspell" in maps


FOCUS_REPORT = ("<script>addEventListener('focusin', e => fetch('/report', {method: 'POST',"
                " body: JSON.stringify({focused: e.target.id || e.target.tagName, trusted: e.isTrusted})}));</script>")


def test_a_misspelt_word_gets_suggestions_in_the_engines_menu_with_dictionaries_loaded_at_the_first_field_focus(
        tarn, server, a11y):
    server.page("/", "<html><body><textarea id='field' style='position:fixed; left:20px; top:20px; width:500px;"
                " height:120px; font:28px monospace'></textarea><input id='box' type='checkbox'>"
                "<input id='plain' spellcheck='false'>" + FOCUS_REPORT + LOAD_REPORT + command_script()
                + "</body></html>")
    tarn.pack(site_config(server.origin + "/", title="Speller"))
    tarn.start(extra_env=a11y.app_env())
    window = tarn.wait_for_window("Speller")
    tarn.xdotool("windowactivate", "--sync", str(window))
    wait_until(lambda: loads(server), 20, "the page's load")
    # Nothing the page does without an editable field getting the focus brings them in: a focus
    # event it makes up, a checkbox, a field that asks for no spell-checking.
    server.run_in_page("document.getElementById('field').dispatchEvent(new FocusEvent('focusin', {bubbles: true}));"
                       " document.getElementById('box').focus(); document.getElementById('plain').focus();")
    focused = lambda: {r["focused"] for r in server.reports if isinstance(r, dict) and "focused" in r}
    wait_until(lambda: focused() == {"field", "box", "plain"}, 10, "the page's focus events")
    time.sleep(1)  # what would have been loaded by now is there: the click below loads them well within it
    assert not spelling_dictionaries_loaded(tarn.process.pid)

    tarn.xdotool("mousemove", "--window", str(window), "200", "60", "click", "1")
    wait_until(lambda: spelling_dictionaries_loaded(tarn.process.pid), 10, "the dictionaries loaded")
    tarn.xdotool("type", "--delay", "60", "speling ")
    time.sleep(1)
    tarn.xdotool("mousemove", "--window", str(window), "60", "40", "click", "3")
    items = wait_until(lambda: [n["name"] for n in a11y.tree(tarn.process.pid)
                                if n["role"] in ("menu item", "check menu item") and n["showing"]],
                       20, "the context menu")
    tarn.xdotool("key", "Escape")
    assert "spelling" in items, items
    # The engine puts its suggestions first, before its own entries.
    assert items.index("spelling") < min(i for i, name in enumerate(items) if name in ("Cut", "Copy", "Paste")), items


def test_a_hovered_links_address_shows_over_the_page_and_moves_away_from_the_pointer(tarn, server, a11y):
    server.page("/", "<html><body style='margin:0'>"
                "<a href='/far/away?x=1' style='position:fixed; left:300px; top:200px; font-size:40px'>middle</a>"
                "<a href='/corner' style='position:fixed; left:0; bottom:0; font-size:40px'>corner</a>"
                "<div style='height:3000px'></div></body></html>")
    tarn.pack(site_config(server.origin + "/", title="Hover", width=800, height=600))
    tarn.start(extra_env=a11y.app_env())
    window = tarn.wait_for_window("Hover")
    tarn.xdotool("windowactivate", "--sync", str(window))

    def status_label():
        labels = [n for n in a11y.tree(tarn.process.pid) if n["role"] == "label" and n["name"].startswith("http")]
        return labels[0] if labels and labels[0]["showing"] else None

    tarn.xdotool("mousemove", "--window", str(window), "330", "225")
    label = wait_until(status_label, 20, "the link's address")
    assert label["name"] == server.origin + "/far/away?x=1"
    assert label["x"] < 50, label  # bottom-left

    tarn.xdotool("mousemove", "--window", str(window), "600", "450")
    wait_until(lambda: status_label() is None, 20, "the address hidden off the link")

    # Over a link in the bottom-left corner the label would cover the pointer: it moves right.
    tarn.xdotool("mousemove", "--window", str(window), "20", "585")
    label = wait_until(status_label, 20, "the corner link's address")
    assert label["name"] == server.origin + "/corner"
    assert label["x"] > 400, label

    tarn.xdotool("mousemove", "--window", str(window), "330", "225")
    wait_until(lambda: (status_label() or {}).get("name", "").endswith("/far/away?x=1"), 20, "the middle link")
    tarn.xdotool("click", "5")  # the wheel scrolls the page
    wait_until(lambda: status_label() is None, 20, "the address hidden on scrolling")
