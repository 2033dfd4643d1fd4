"""Find in page and the theme refresh in the packaged program."""
import time

from pages import command_script
from tarn import site_config


def report_find_state():
    return ("fetch('/report', {method: 'POST', body: JSON.stringify({find: window.tarnFind.getState(),"
            " panelFocused: document.activeElement && document.activeElement.tagName})});")


def test_ctrl_f_opens_find_counts_a_word_and_escape_closes(tarn, server):
    server.page("/", "<html><body>" + command_script()
                + "<p>apple pear apple plum apple</p><p>grape</p></body></html>")
    tarn.pack(site_config(server.origin + "/", title="Finder", enable_find=True))
    tarn.start()
    window = tarn.wait_for_window("Finder")
    # Real key events (XTEST) into the focused web view, as a user types them.
    tarn.xdotool("windowactivate", "--sync", str(window))
    tarn.xdotool("mousemove", "--window", str(window), "200", "300", "click", "1")
    time.sleep(1)
    tarn.xdotool("key", "ctrl+f")
    time.sleep(1.5)
    tarn.xdotool("type", "--delay", "50", "apple")
    time.sleep(1)
    server.run_in_page(report_find_state())
    state = server.wait_for_report(lambda r: isinstance(r, dict) and "find" in r)["find"]
    assert state["isOpen"] is True
    assert state["query"] == "apple"
    assert state["matchCount"] == 3

    server.reports.clear()
    tarn.xdotool("key", "Escape")
    time.sleep(0.5)
    server.run_in_page(report_find_state())
    state = server.wait_for_report(lambda r: isinstance(r, dict) and "find" in r)["find"]
    assert state["isOpen"] is False


def test_a_dark_page_makes_the_window_theme_dark(tarn, server):
    server.page("/", "<html><body>" + command_script() + "<p>text</p></body></html>")
    tarn.pack(site_config(server.origin + "/", title="Themed"))
    tarn.start()
    tarn.wait_for_window("Themed")
    scheme = ("fetch('/report', {method: 'POST', body: JSON.stringify({dark:"
              " matchMedia('(prefers-color-scheme: dark)').matches})});")
    server.run_in_page(scheme)
    assert server.wait_for_report(lambda r: isinstance(r, dict) and "dark" in r)["dark"] is False
    server.reports.clear()
    server.run_in_page("document.documentElement.classList.add('dark');")
    deadline = time.time() + 10
    while time.time() < deadline:
        server.run_in_page(scheme)
        report = server.wait_for_report(lambda r: isinstance(r, dict) and "dark" in r)
        if report["dark"]:
            break
        server.reports.clear()
        time.sleep(0.5)
    assert report["dark"] is True
